// The PDF writer's library called as the host calls it: its results on a
// write error, a read error and a job that is not its own. What its pages
// hold is read back by real readers in tests/pdf/check_pdf.py.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tests/support/stream_bytes.h"
#include "writers/form_plugin.h"
#include "writers/readable.h"

extern "C" int plumar_write_form(const plumar_form_job *job);

namespace {

using test_stream::file_holding;

plumar_form_job job_of(FILE *in, FILE *out, const char *form = "pdf") {
    return {form, in, out, "t.doc", "", 0};
}

TEST(PdfWriter, ErrorsAndRefusals) {
    // Lines enough for many pages: the writer stops reading once a page fails.
    std::string lines;
    while (lines.size() < (256u << 10)) lines += "A line of the document.\r";
    FILE *in = file_holding(lines);
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    plumar_form_job job = job_of(in, full);
    EXPECT_EQ(plumar_write_form(&job), READABLE_WRITE_ERROR);
    EXPECT_LT(ftell(in), static_cast<long>(lines.size()));
    fclose(full);
    fclose(in);

    FILE *directory = fopen("/", "rb");
    ASSERT_NE(directory, nullptr);
    test_stream::memory_output m;
    job = job_of(directory, m.out);
    EXPECT_EQ(plumar_write_form(&job), READABLE_READ_ERROR);
    fclose(directory);

    // Another form's job, and PDF asked of the writers linked into the host.
    in = file_holding("text\r");
    job = job_of(in, m.out, "odt");
    EXPECT_EQ(plumar_write_form(&job), READABLE_NO_WRITER);
    EXPECT_EQ(plumar_write_form(nullptr), READABLE_NO_WRITER);
    EXPECT_EQ(write_readable(in, m.out, output_kind::pdf, "t"), READABLE_NO_WRITER);
    fclose(in);
}

// The pages of the PDF the writer makes of `stream`; 0 when it fails.
int pages_of(const std::string &stream) {
    FILE *in = file_holding(stream);
    test_stream::memory_output m;
    plumar_form_job job = job_of(in, m.out);
    int written = plumar_write_form(&job);
    fclose(in);
    std::string pdf = m.take();
    size_t count = pdf.find("/Type /Pages\n   /Kids [");
    if (written != READABLE_WRITTEN || pdf.rfind("%PDF-", 0) != 0 || count == std::string::npos) return 0;
    count = pdf.find("/Count ", count);
    return count == std::string::npos ? 0 : atoi(pdf.c_str() + count + 7);
}

TEST(PdfWriter, AnEmptyStreamIsOnePage) {
    EXPECT_EQ(pages_of(""), 1);
    EXPECT_EQ(pages_of("text"), 1);
    EXPECT_EQ(pages_of("\x0c"), 2);
}

// A run far longer than a line, a word without a space, is cut where it
// would leave the sheet: as many pages as the same text in lines of the
// sheet's 70 columns (A4, 2 cm margin, a centimetre from the edge).
TEST(PdfWriter, ARunLongerThanItsBufferIsCutIntoLines) {
    std::string e = "\xc3\xa9", run, lines;
    for (int i = 0; i < 700; i++) {
        std::string line;
        for (int c = 0; c < 70; c++) line += e;
        run += line;
        lines += line + "\r";
    }
    int pages = pages_of(lines);
    EXPECT_GT(pages, 10);
    EXPECT_EQ(pages_of(run + "\r"), pages);
}

} // namespace
