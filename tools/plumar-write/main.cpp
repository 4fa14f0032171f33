// plumar-write - writes a Plumar document of any kind from a readable description.
//
// The samples, the tests and the benchmarks describe their documents in the
// line-based form of docs/description.md instead of counting bytes by hand.
// --repeat and --size repeat the description's body to make documents of any
// length; the output is written as it goes, so size is limited by the disk.
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/plumar-write/document.h"

namespace {

const char *program = "plumar-write";

// The help text promises these values, so a change here needs the same change in usage().
enum exit_status { EXIT_WRITTEN = 0, EXIT_BAD_DESCRIPTION = 1, EXIT_USAGE = 2, EXIT_IO = 3 };

void usage(FILE *to) {
    fprintf(to,
            "Usage: %s [OPTION]... [DESCRIPTION]\n"
            "Writes the Plumar document that DESCRIPTION describes (standard input when\n"
            "DESCRIPTION is - or absent). The description format is in docs/description.md.\n"
            "\n"
            "  -k, --kind KIND      v6, v5, v4, v23 (version 2/3 single file) or lig\n"
            "                       (version 2/3 container file); wins over the\n"
            "                       description's .kind line\n"
            "  -r, --repeat N       writes the description's body N times (default 1)\n"
            "  -s, --size SIZE      repeats the body until the document holds at least\n"
            "                       SIZE bytes; SIZE may end in k, M or G (KiB, MiB, GiB)\n"
            "  -o, --output FILE    writes to FILE (default: standard output)\n"
            "  -h, --help           shows this help\n"
            "  -V, --version        shows the version\n"
            "\n"
            "Exit status: 0 written, 1 the description is wrong, 2 usage error,\n"
            "3 input or output error.\n",
            program);
}

// Reads a decimal number with at most one unit letter: "64k" gives n = 64 and unit = 1024, so
// 65536. On false, *size keeps its old value, which leaves the caller's default in place.
bool parse_size(const char *text, unsigned long long *size) {
    char *end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(text, &end, 10);
    // strtoull reports overflow only through errno, which is why errno is cleared first. It also
    // accepts a minus sign and wraps the number round to a huge one, so a leading '-' is refused
    // here.
    if (end == text || errno != 0 || text[0] == '-') return false;
    unsigned long long unit = 1;
    if (*end == 'k' || *end == 'K') unit = 1ULL << 10;
    else if (*end == 'M') unit = 1ULL << 20;
    else if (*end == 'G') unit = 1ULL << 30;
    else if (*end != '\0') return false;
    // The letter must be the last character, so "64kB" is refused. The unit test comes first
    // because without a letter *end is already the final zero, and end[1] would lie past the
    // string.
    if (unit != 1 && end[1] != '\0') return false;
    // Tests by division because the product itself could wrap: with G the largest n that passes is
    // 17179869183.
    if (n > (~0ULL) / unit) return false;
    *size = n * unit;
    return true;
}

// True when the stream took every byte. The stream is buffered, so a full disk may show only at a
// later put or at the final flush.
bool put(FILE *out, const byte_string &bytes) {
    return bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

} // namespace

// The description is read whole and each check on it is done before the output is opened, so a
// wrong description leaves an existing output file as it was.
int main(int argc, char **argv) {
    const option options[] = {
        {"kind", required_argument, nullptr, 'k'},   {"repeat", required_argument, nullptr, 'r'},
        {"size", required_argument, nullptr, 's'},   {"output", required_argument, nullptr, 'o'},
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // Has no value until --kind sets it, so it is passed on only when kind_given is true.
    source_kind kind;
    bool kind_given = false;
    unsigned long long repeat = 1, size = 0;
    bool repeat_given = false, size_given = false;
    const char *output = nullptr;
    int c;
    while ((c = getopt_long(argc, argv, "k:r:s:o:hV", options, nullptr)) != -1) {
        switch (c) {
        case 'k':
            if (!kind_from_name(optarg, &kind)) {
                fprintf(stderr, "%s: unknown kind '%s' (v6, v5, v4, v23 or lig)\n", program, optarg);
                return EXIT_USAGE;
            }
            kind_given = true;
            break;
        case 'r':
            // parse_size also takes unit letters, which a count must not have: "2k" is refused
            // here. Zero is accepted and writes the head and tail alone.
            if (!parse_size(optarg, &repeat) || strpbrk(optarg, "kKMG") != nullptr) {
                fprintf(stderr, "%s: --repeat needs a number\n", program);
                return EXIT_USAGE;
            }
            repeat_given = true;
            break;
        case 's':
            if (!parse_size(optarg, &size)) {
                fprintf(stderr, "%s: --size needs a number of bytes, such as 4096, 64k or 1G\n", program);
                return EXIT_USAGE;
            }
            size_given = true;
            break;
        case 'o': output = optarg; break;
        case 'h': usage(stdout); return EXIT_WRITTEN;
        case 'V': printf("%s %s\n", program, PLUMAR_VERSION); return EXIT_WRITTEN;
        // getopt_long has already printed what is wrong with the option, so only the hint is
        // added.
        default:
            fprintf(stderr, "Try '%s --help'.\n", program);
            return EXIT_USAGE;
        }
    }
    // Both options end up setting `repeat`, so one would silently override the other.
    if (repeat_given && size_given) {
        fprintf(stderr, "%s: --repeat and --size do not go together\n", program);
        return EXIT_USAGE;
    }
    if (argc - optind > 1) {
        fprintf(stderr, "%s: one description at a time\n", program);
        return EXIT_USAGE;
    }
    std::string source = optind < argc ? argv[optind] : "-";

    document doc;
    try {
        if (source == "-") {
            doc = read_description(std::cin, kind_given ? &kind : nullptr);
        } else {
            std::ifstream in(source, std::ios::binary);
            if (!in) {
                fprintf(stderr, "%s: %s: %s\n", program, source.c_str(), strerror(errno));
                return EXIT_IO;
            }
            doc = read_description(in, kind_given ? &kind : nullptr);
            // Reaching the end of the file sets other flags; bad() is left for a real read
            // failure, which would otherwise pass for a shorter description.
            if (in.bad()) {
                fprintf(stderr, "%s: %s: read error\n", program, source.c_str());
                return EXIT_IO;
            }
        }
    } catch (const description_error &e) {
        fprintf(stderr, "%s: %s:%d: %s\n", program, source == "-" ? "standard input" : source.c_str(),
                e.line, e.what());
        return EXIT_BAD_DESCRIPTION;
    }

    byte_string head = document_head(doc);
    byte_string tail = document_tail(doc);
    if (size_given) {
        // Enough bodies for the whole document to reach the size.
        unsigned long long fixed = head.size() + tail.size();
        unsigned long long body = doc.body.size();
        // Head and tail alone reach the size. This case must come first, as the unsigned
        // subtraction below would wrap round if size were smaller than fixed.
        if (size <= fixed) {
            repeat = 0;
        } else if (body == 0) {
            fprintf(stderr, "%s: the description has no body to repeat up to --size\n", program);
            return EXIT_BAD_DESCRIPTION;
        } else {
            // Rounds up: with size 200, fixed 100 and body 30 this is 129 / 30 = 4 bodies, 220
            // bytes in all, where three would stop at 190.
            repeat = (size - fixed + body - 1) / body;
        }
    }

    FILE *out = stdout;
    std::string shown = "standard output";
    if (output != nullptr && strcmp(output, "-") != 0) {
        out = fopen(output, "wb");
        shown = output;
        if (out == nullptr) {
            fprintf(stderr, "%s: %s: %s\n", program, output, strerror(errno));
            return EXIT_IO;
        }
    }
    // Static because the stream uses the buffer until it is closed, which for standard output is
    // after main returns. setvbuf has to come before the first write.
    static char buffer[1 << 20];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);

    bool ok = put(out, head);
    for (unsigned long long i = 0; ok && i < repeat; i++) ok = put(out, doc.body);
    ok = ok && put(out, tail);
    // The flush stands first so that it runs even after a failed put, and it brings out errors for
    // bytes that were still in the buffer.
    ok = fflush(out) == 0 && ok && !ferror(out);
    int error = errno;
    // Closing can fail too, but its error is reported only when nothing failed earlier. errno was
    // copied above because fclose may change it.
    if (out != stdout && fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        fprintf(stderr, "%s: %s: %s\n", program, shown.c_str(), strerror(error));
        // A partial document is not left behind under the name asked for; what went to standard
        // output cannot be taken back.
        if (out != stdout) remove(output);
        return EXIT_IO;
    }
    return EXIT_WRITTEN;
}
