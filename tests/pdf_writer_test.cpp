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

TEST(PdfWriter, AnEmptyStreamIsOnePage) {
    for (const char *stream : {"", "\x0c", "text"}) {
        FILE *in = file_holding(stream);
        test_stream::memory_output m;
        plumar_form_job job = job_of(in, m.out);
        EXPECT_EQ(plumar_write_form(&job), READABLE_WRITTEN);
        std::string pdf = m.take();
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
        size_t count = pdf.find("/Type /Pages\n   /Kids [");
        ASSERT_NE(count, std::string::npos);
        count = pdf.find("/Count ", count);
        ASSERT_NE(count, std::string::npos);
        EXPECT_EQ(atoi(pdf.c_str() + count + 7), std::string(stream) == "\x0c" ? 2 : 1) << "stream " << stream;
        fclose(in);
    }
}

} // namespace
