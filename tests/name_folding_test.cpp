// Names as the file systems that take names in any case compare them: two
// names such a disk takes for one file must have one folded form, or two
// outputs of a run overwrite each other there.
#include <gtest/gtest.h>

#include <string>

#include "host/files.h"

namespace {

TEST(NameFolding, TakesForOneWhatCaseInsensitiveDisksTakeForOne) {
    const struct {
        const char *a, *b;
        bool one;
        const char *why;
    } cases[] = {
        {"CHAP.LIG", "chap.lig", true, "ASCII"},
        {"\xC3\x89T\xC3\x89.doc", "\xC3\xA9t\xC3\xA9.DOC", true, "É and é"},
        {"\xC3\x85S.doc", "\xC3\xA5s.doc", true, "Å and å"},
        {"\xCE\xA3\xCE\xBF\xCF\x82", "\xCF\x83\xCE\xBF\xCF\x83", true, "Σ, σ and the final ς"},
        {"\xD0\x96", "\xD0\xB6", true, "Ж and ж"},
        {"\xEF\xBD\x81", "\xEF\xBC\xA1", true, "fullwidth ａ and Ａ"},
        // The simple mapping, one character to one, as the disks' tables:
        // full folding would take ß for SS, and no disk does.
        {"stra\xC3\x9F" "e", "STRASSE", false, "ß and SS"},
        {"\xC3\x9F", "\xE1\xBA\x9E", false, "ß and ẞ"},
        {"i", "\xC4\xB0", false, "i and the dotted İ"},
        // Not normalized: é in one character and e with a combining accent
        // are two names on FAT, exFAT and NTFS.
        {"\xC3\xA9", "e\xCC\x81", false, "é composed and decomposed"},
        // More than exFAT's table takes for one (it keeps ı and I apart):
        // the safe side, a longer output name and no lost one.
        {"\xC4\xB1", "I", true, "the dotless ı and I"},
        // Bytes that are not UTF-8 are kept; the letters around them fold.
        {"a\xFF" "b", "A\xFF" "B", true, "a byte that is not UTF-8"},
        {"\xFF", "\xFE", false, "two bytes that are not UTF-8"},
        {"\xC3", "\xC3\x83", false, "a sequence cut short, and the character it starts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(folded_name(c.a) == folded_name(c.b), c.one);
    }
    EXPECT_EQ(folded_name("x\xC3"), "X\xC3"); // what cannot be read is left as it was
}

} // namespace
