// plumar_bench.cpp - how fast the converters are, beside the fastest copy the
// design allows.
//
// The module reads and writes one byte at a time through the host's C
// streams, so its limit is a byte-at-a-time copy through the same streams: a
// loop of getc_unlocked and putc_unlocked under the streams' locks, with the
// host's buffers. For each kind the bench writes a document of the size asked
// for (plumar-write, from the descriptions in bench/docs/), then, run after
// run, converts it file to file through the host's own path (convert_file,
// the module loaded as the host loads it) and copies it with that loop, one
// right after the other, so that the load of a shared machine falls on both
// alike. The team's shared byte copy (copyloop, `copyloop unlocked`,
// stdio's buffers) runs beside it where it was built. For text and HTML the
// host's writer runs the conversion on a second thread into a pipe and the
// readable writer on this one. iconv from code page 850 to UTF-8 on the same
// file is what a user would reach for to get text. Each wall-clock figure is
// the best of the runs; user time, every thread's, is printed beside it, and
// where valgrind is installed the instructions a byte of every form, copy and
// iconv, which do not move with the load of a shared machine.
//
// Then it runs the real host as a child on documents of 1 MiB, 64 MiB and
// 1 GiB (or the sizes given) and reports its peak resident memory, and it
// prints the goals on the prose documents with the figures they are read
// from. It says first which processor it ran on and on which cores.
//
// The office forms beside the page: ODT and DOCX against HTML on each kind's
// prose document of the size asked for, with the size of their large XML
// part beside the source's, their peak memory on the memory table's sizes,
// and a collection of small prose documents (1,000 of 20 KiB) at one worker;
// then their goals, met or not.
//
// Then PDF beside HTML: a prose document, a collection of a thousand, and
// LibreOffice printing our ODT of a few of them, with the goals.
//
// Last, a collection: many small documents of every kind (2 to 50 KiB) in a
// tree, converted with `plumar convert -r` at one worker and at more, up to
// the machine's cores, beside `cp -r` of the same tree: documents per second,
// and how the speed grows with the workers. This part runs on every core,
// whatever the bench was pinned to.
//
// Figures are printed only: nothing here fails on a time.
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

struct options {
    unsigned long long size = 64ull << 20;
    std::string size_text = "64M";
    int runs = 5;
    std::vector<std::string> memory_sizes = {"1M", "64M", "1G"};
    std::string build;   // where plumar, plumar-write and libplumar.so are
    std::string docs;    // the descriptions
    std::string work;    // where the documents and outputs go
    std::vector<std::string> kinds = {"v6", "v5", "v4", "v23", "lig"};
    // The documents of each kind: ordinary running prose, and the mix of a
    // report with more codes and longer words (bench/docs/SET-KIND.txt).
    std::vector<std::string> sets = {"prose", "mix"};
    std::string instructions_size = "4M"; // of the instruction counts; "none" for none
    int collection = 10000; // documents in the collection; 0 for none
    int office = 20;        // documents LibreOffice prints beside plumar's PDF; 0 for none
    // The office forms against the page: documents of the collection that
    // holds only the office forms' prose (every kind, of one size), at one worker.
    int office_collection = 1000; // 0 for none
    std::string office_collection_size = "20k";
    std::vector<int> workers; // for the collection; empty: 1, 2, 4... up to the cores
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

unsigned long long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

double seconds_of(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// The user time of this process so far, every thread's.
double user_seconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return seconds_of(usage.ru_utime);
}

// Runs a program to its end; its exit status, or -1. `maxrss_kib` gets the
// child's peak resident memory and `user` its user time, when they are not
// null.
int run_child(const std::vector<std::string> &args, long *maxrss_kib = nullptr, bool quiet = true,
              const std::string &stderr_to = "", double *user = nullptr) {
    fflush(stdout); // or the child's copy of the buffer comes out too
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (quiet) {
            FILE *null = freopen("/dev/null", "w", stdout);
            (void)null;
        }
        if (!stderr_to.empty()) {
            FILE *err = freopen(stderr_to.c_str(), "w", stderr);
            (void)err;
        }
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage;
    memset(&usage, 0, sizeof usage);
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    if (maxrss_kib != nullptr) *maxrss_kib = usage.ru_maxrss;
    if (user != nullptr) *user = seconds_of(usage.ru_utime);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool write_document(const options &o, const std::string &set, const std::string &kind, const std::string &size,
                    const std::string &path) {
    int status = run_child({o.build + "/plumar-write", "--size", size, o.docs + "/" + set + "-" + kind + ".txt",
                            "-o", path});
    if (status != 0)
        fprintf(stderr, "plumar-bench: plumar-write failed for %s-%s (%s)\n", set.c_str(), kind.c_str(), size.c_str());
    return status == 0;
}

// Container files are known by their name.
std::string document_path(const options &o, const std::string &set, const std::string &kind,
                          const std::string &size) {
    return o.work + "/bench-" + set + "-" + kind + "-" + size + (kind == "lig" ? ".LIG" : ".DOC");
}

// The baseline: every byte of `source` copied to `target` one at a time
// through C streams set up as the host sets up its own (its buffers, locked by
// the caller), each taken with flockfile for the whole copy as a converter
// takes its streams, then getc_unlocked and putc_unlocked.
bool byte_copy(const std::string &source, const std::string &target) {
    FILE *in = fopen(source.c_str(), "rb");
    if (in == nullptr) return false;
    FILE *out = fopen(target.c_str(), "wb");
    if (out == nullptr) {
        fclose(in);
        return false;
    }
    stream_buffer in_buffer, out_buffer; // as the host sets up its streams
    in_buffer.give(in);
    out_buffer.give(out);
    lock_by_caller(in);
    lock_by_caller(out);
    flockfile(in);
    flockfile(out);
    int c;
    while ((c = getc_unlocked(in)) != EOF) putc_unlocked(c, out);
    funlockfile(out);
    funlockfile(in);
    bool ok = !ferror(in) && fflush(out) == 0 && !ferror(out);
    fclose(in);
    return fclose(out) == 0 && ok;
}

struct timed_form {
    const char *name;
    const output_form *form;
};

// The host's own writers (--to): for text and HTML the stream goes through a
// pipe from the conversion's thread to the readable writer.
const timed_form forms[] = {
    {"raw", &form_of(output_kind::raw)},
    {"text", &form_of(output_kind::text)},
    {"html", &form_of(output_kind::html)},
};

// The least wall-clock time of the runs, and their mean user time: the
// kernel counts user time in ticks of a few milliseconds, so that the least
// of it would be the luckiest count rather than the fastest run.
struct least_time {
    double wall = 0, user = 0;
    int runs = 0;
    void keep(double w, double u) {
        if (wall == 0 || w < wall) wall = w;
        user = (user * runs + u) / (runs + 1);
        runs++;
    }
};

struct row {
    std::string set;
    std::string kind;
    unsigned long long bytes = 0;
    least_time form[3]; // raw, text, html
    least_time copy, copyloop, iconv;
};

double mib_per_s(unsigned long long bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

void keep_best(double *best, double t) {
    if (*best == 0 || t < *best) *best = t;
}

// The team's shared byte copy (copyloop.c, `copyloop
// unlocked IN OUT`), built beside the bench where its source is there.
std::string copyloop_of(const options &o) {
    std::string path = o.build + "/copyloop";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// What the goals are read from, gathered as the tables are made.
struct figures {
    std::vector<row> rows;
    struct count {
        std::string set, kind;
        double per_byte[3] = {0, 0, 0};   // raw, text, html: the whole process
        double less_start[3] = {0, 0, 0}; // without the program's start
        double copy = 0, copyloop = 0, iconv = 0;
    };
    std::vector<count> counts;
    std::vector<std::pair<std::string, std::vector<long>>> memory; // kind, peak KiB by size
};

bool throughput(const options &o, const std::vector<catalogue_row> &rows, figures *fig) {
    std::vector<row> &table = fig->rows;
    std::vector<std::string> documents;
    for (const std::string &set : o.sets) {
        for (const std::string &kind : o.kinds) {
            std::string doc = document_path(o, set, kind, o.size_text);
            if (!write_document(o, set, kind, o.size_text, doc)) return false;
            documents.push_back(doc);
            row r;
            r.set = set;
            r.kind = kind;
            r.bytes = file_size(doc);
            table.push_back(r);
        }
    }

    const std::string copyloop = copyloop_of(o);
    std::string copy_target = o.work + "/bench-copy.out";
    std::string iconv_target = o.work + "/bench-iconv.out";
    for (int run = 0; run < o.runs; run++) {
        for (size_t i = 0; i < table.size(); i++) {
            row &r = table[i];
            const std::string &doc = documents[i];
            for (size_t f = 0; f < std::size(forms); f++) {
                conversion_plan plan;
                plan.options.kind = kind_by_name(r.kind);
                plan.options.form = forms[f].form;
                plan.mode = output_mode::file;
                plan.output = o.work + "/bench-out" + forms[f].form->extensions[0];
                plan.rows = &rows;
                std::set<std::string> outputs;

                double t0 = now(), u0 = user_seconds();
                int status = convert_file(doc, plan, &outputs);
                double t1 = now(), u1 = user_seconds();
                if (status != STATUS_CONVERTED) {
                    fprintf(stderr, "plumar-bench: %s as %s: status %d\n", doc.c_str(), forms[f].name, status);
                    return false;
                }
                r.form[f].keep(t1 - t0, u1 - u0);

                // The copy right after each conversion, so that a shared
                // machine's load falls on both alike.
                t0 = now();
                u0 = user_seconds();
                if (!byte_copy(doc, copy_target)) {
                    fprintf(stderr, "plumar-bench: the copy of %s failed\n", doc.c_str());
                    return false;
                }
                t1 = now();
                u1 = user_seconds();
                r.copy.keep(t1 - t0, u1 - u0);
                if (!copyloop.empty()) {
                    double user = 0;
                    t0 = now();
                    if (run_child({copyloop, "unlocked", doc, copy_target}, nullptr, true, "", &user) != 0) {
                        fprintf(stderr, "plumar-bench: copyloop failed on %s\n", doc.c_str());
                        return false;
                    }
                    r.copyloop.keep(now() - t0, user);
                }
            }
            double user = 0;
            double t0 = now();
            int s = run_child({"iconv", "-f", "CP850", "-t", "UTF-8", "-o", iconv_target, doc}, nullptr, true, "", &user);
            double t1 = now();
            if (s != 0) {
                fprintf(stderr, "plumar-bench: iconv failed on %s\n", doc.c_str());
                return false;
            }
            r.iconv.keep(t1 - t0, user);
        }
    }

    printf("Throughput, %s documents, file to file (MiB/s, the best of %d runs):\n\n", o.size_text.c_str(), o.runs);
    printf("| documents | kind | raw | byte copy | raw/copy |%s text | iconv | text/iconv | html | html/text |\n",
           copyloop.empty() ? "" : " copyloop | raw/copyloop |");
    printf("|---|---|---:|---:|---:|%s---:|---:|---:|---:|---:|\n", copyloop.empty() ? "" : "---:|---:|");
    for (const row &r : table) {
        double raw = mib_per_s(r.bytes, r.form[0].wall), text = mib_per_s(r.bytes, r.form[1].wall),
               html = mib_per_s(r.bytes, r.form[2].wall), copy = mib_per_s(r.bytes, r.copy.wall),
               loop = mib_per_s(r.bytes, r.copyloop.wall), iconv = mib_per_s(r.bytes, r.iconv.wall);
        printf("| %s | %s | %.1f | %.1f | %.2f |", r.set.c_str(), r.kind.c_str(), raw, copy, ratio(raw, copy));
        if (!copyloop.empty()) printf(" %.1f | %.2f |", loop, ratio(raw, loop));
        printf(" %.1f | %.1f | %.2f | %.1f | %.2f |\n", text, iconv, ratio(text, iconv), html, ratio(html, text));
    }
    if (copyloop.empty())
        printf("\n(copyloop, the shared byte copy, is not built: its source, ../shared/bench/copyloop.c "
               "beside the project, is not there.)\n");

    printf("\nUser time, the same runs (milliseconds, the mean of the runs; text and html count both their threads; "
           "the ratios are of speeds, as above):\n\n");
    printf("| documents | kind | raw | byte copy | raw/copy |%s text | iconv | text/iconv | html | html/text |\n",
           copyloop.empty() ? "" : " copyloop | raw/copyloop |");
    printf("|---|---|---:|---:|---:|%s---:|---:|---:|---:|---:|\n", copyloop.empty() ? "" : "---:|---:|");
    for (const row &r : table) {
        double raw = r.form[0].user, text = r.form[1].user, html = r.form[2].user;
        printf("| %s | %s | %.0f | %.0f | %.2f |", r.set.c_str(), r.kind.c_str(), raw * 1e3, r.copy.user * 1e3,
               ratio(r.copy.user, raw));
        if (!copyloop.empty()) printf(" %.0f | %.2f |", r.copyloop.user * 1e3, ratio(r.copyloop.user, raw));
        printf(" %.0f | %.0f | %.2f | %.0f | %.2f |\n", text * 1e3, r.iconv.user * 1e3, ratio(r.iconv.user, text),
               html * 1e3, ratio(text, html));
    }
    printf("\n");
    fflush(stdout);
    for (const std::string &doc : documents) unlink(doc.c_str());
    unlink(copy_target.c_str());
    unlink(iconv_target.c_str());
    for (const timed_form &f : forms) unlink((o.work + "/bench-out" + f.form->extensions[0]).c_str());
    return true;
}

// Instructions of a whole process under callgrind, from its closing
// "Collected : N" line; 0 when it could not be run.
unsigned long long instructions_of(const options &o, const std::vector<std::string> &command) {
    std::string log = o.work + "/bench-callgrind.log", data = o.work + "/bench-callgrind.out";
    std::vector<std::string> args = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + data};
    args.insert(args.end(), command.begin(), command.end());
    int status = run_child(args, nullptr, true, log);
    unsigned long long n = 0;
    FILE *f = fopen(log.c_str(), "r");
    if (f != nullptr) {
        char line[512];
        while (fgets(line, sizeof line, f) != nullptr) {
            const char *at = strstr(line, "Collected :");
            if (at != nullptr) n = strtoull(at + strlen("Collected :"), nullptr, 10);
        }
        fclose(f);
    }
    unlink(log.c_str());
    unlink(data.c_str());
    return status == 0 ? n : 0;
}

// Instructions per source byte of the whole `plumar convert` process for
// each form, of the byte copies and of iconv, on documents of one size: a
// figure that does not move with the machine's load. The program's start
// (loading the host, its libraries and the module, reading the catalogue) is
// counted in every figure; it is measured on its own too, as the same command
// on the kind's shortest document (its header, or nothing), and taken out in
// the columns "less the start".
bool instructions(const options &o, const char *self, figures *fig) {
    if (o.instructions_size == "none") return true;
    if (run_child({"valgrind", "--version"}) != 0) {
        printf("Instructions per byte: skipped, valgrind is not installed (Debian: valgrind).\n\n");
        return true;
    }
    const std::string copyloop = copyloop_of(o);
    const char *const form_names[] = {"raw", "text", "html"};
    printf("Instructions per source byte, whole process (callgrind), %s documents; \"less the start\" without the "
           "program's start, which is measured on the kind's shortest document:\n\n", o.instructions_size.c_str());
    printf("| documents | kind | raw | less the start | text | less the start | html | less the start | start |"
           " byte copy |%s iconv |\n|---|---|---:|---:|---:|---:|---:|---:|---:|---:|%s---:|\n",
           copyloop.empty() ? "" : " copyloop |", copyloop.empty() ? "" : "---:|");
    std::string out = o.work + "/bench-instructions.out";
    for (const std::string &set : o.sets) {
        for (const std::string &kind : o.kinds) {
            std::string doc = document_path(o, set, kind, o.instructions_size);
            std::string shortest = document_path(o, set, kind, "start");
            if (!write_document(o, set, kind, o.instructions_size, doc) || !write_document(o, set, kind, "1", shortest))
                return false;
            double bytes = static_cast<double>(file_size(doc));
            figures::count c;
            c.set = set;
            c.kind = kind;
            printf("| %s | %s |", set.c_str(), kind.c_str());
            unsigned long long starts[3] = {0, 0, 0};
            for (int f = 0; f < 3; f++) {
                auto command = [&](const std::string &source) {
                    return std::vector<std::string>{o.build + "/plumar", "convert", "--kind", kind, "--to",
                                                    form_names[f], source, "-o", out};
                };
                unsigned long long n = instructions_of(o, command(doc));
                starts[f] = instructions_of(o, command(shortest));
                c.per_byte[f] = static_cast<double>(n) / bytes;
                c.less_start[f] = static_cast<double>(n > starts[f] ? n - starts[f] : 0) / bytes;
                printf(" %.1f | %.1f |", c.per_byte[f], c.less_start[f]);
            }
            printf(" %.1fM |", static_cast<double>(starts[0]) / 1e6);
            c.copy = static_cast<double>(instructions_of(o, {self, "--copy", doc, out})) / bytes;
            printf(" %.1f |", c.copy);
            if (!copyloop.empty()) {
                c.copyloop = static_cast<double>(instructions_of(o, {copyloop, "unlocked", doc, out})) / bytes;
                printf(" %.1f |", c.copyloop);
            }
            c.iconv = static_cast<double>(instructions_of(o, {"iconv", "-f", "CP850", "-t", "UTF-8", "-o", out, doc})) / bytes;
            printf(" %.1f |\n", c.iconv);
            fig->counts.push_back(c);
            fflush(stdout);
            unlink(doc.c_str());
            unlink(shortest.c_str());
            unlink(out.c_str());
        }
    }
    printf("\n(start: the raw form's, in millions of instructions; the copies' and iconv's counts include their own, "
           "smaller starts.)\n\n");
    return true;
}

// The real host as a child, one document at a time, written and removed in
// turn so that the largest needs the disk only once.
bool memory(const options &o, figures *fig) {
    if (o.memory_sizes.empty()) return true;
    printf("Peak resident memory of `plumar convert DOC -o OUT` (KiB), %s documents:\n\n", o.sets[0].c_str());
    printf("| kind |");
    for (const std::string &s : o.memory_sizes) printf(" %s |", s.c_str());
    printf("\n|---|");
    for (size_t i = 0; i < o.memory_sizes.size(); i++) printf("---:|");
    printf("\n");
    std::string out = o.work + "/bench-memory.stream";
    for (const std::string &kind : o.kinds) {
        printf("| %s |", kind.c_str());
        std::vector<long> peaks;
        for (const std::string &size : o.memory_sizes) {
            std::string doc = document_path(o, o.sets[0], kind, size);
            if (!write_document(o, o.sets[0], kind, size, doc)) return false;
            long kib = 0;
            int status = run_child({o.build + "/plumar", "convert", doc, "-o", out}, &kib);
            unlink(doc.c_str());
            unlink(out.c_str());
            if (status != 0) {
                fprintf(stderr, "plumar-bench: plumar convert failed on %s (%s)\n", kind.c_str(), size.c_str());
                return false;
            }
            printf(" %ld |", kib);
            peaks.push_back(kib);
            fflush(stdout);
        }
        fig->memory.push_back({kind, peaks});
        printf("\n");
    }
    printf("\n");
    return true;
}

// The documents for a word processor beside the HTML page: the host as a
// child on one document of each kind, its speed and its peak memory.
bool word_processor_forms(const options &o) {
    const char *document_forms[] = {"html", "rtf", "odt", "docx"};
    printf("Word processor forms, %s documents, `plumar convert --to FORM DOC -o OUT` (MiB/s, the best of %d runs; "
           "peak resident memory in KiB):\n\n", o.size_text.c_str(), o.runs < 2 ? o.runs : 2);
    printf("| kind |");
    for (const char *f : document_forms) printf(" %s MiB/s | %s KiB |", f, f);
    printf("\n|---|");
    for (size_t i = 0; i < std::size(document_forms); i++) printf("---:|---:|");
    printf("\n");
    for (const std::string &kind : o.kinds) {
        std::string doc = document_path(o, o.sets[0], kind, o.size_text);
        if (!write_document(o, o.sets[0], kind, o.size_text, doc)) return false;
        double bytes = static_cast<double>(file_size(doc));
        printf("| %s |", kind.c_str());
        for (const char *f : document_forms) {
            std::string out = o.work + "/bench-document." + f;
            double best = 0;
            long peak = 0;
            for (int run = 0; run < (o.runs < 2 ? o.runs : 2); run++) {
                long kib = 0;
                double t0 = now();
                int status = run_child({o.build + "/plumar", "convert", "--kind", kind, "--to", f, doc, "-o", out}, &kib);
                double t1 = now();
                if (status != 0) {
                    fprintf(stderr, "plumar-bench: plumar convert --to %s failed on %s\n", f, kind.c_str());
                    unlink(doc.c_str());
                    return false;
                }
                keep_best(&best, t1 - t0);
                if (kib > peak) peak = kib;
            }
            unlink(out.c_str());
            printf(" %.1f | %ld |", mib_per_s(static_cast<unsigned long long>(bytes), best), peak);
            fflush(stdout);
        }
        unlink(doc.c_str());
        printf("\n");
    }
    printf("\n");
    return true;
}

double best_time(const std::vector<std::string> &args, int runs, const std::string &clean, long *peak_kib = nullptr);
bool fill_tree(const std::vector<std::string> &originals, int count, const std::string &tree);
const char *verdict(bool met);

// ODT and DOCX against the HTML page. The host as a child, --to html, odt
// and docx on each kind's prose document, the best of the runs; the size of
// the archive's large XML part (content.xml, word/document.xml) beside the
// source's; the peak memory of each form on the memory table's sizes; and a
// collection of small prose documents at one worker. Then the goals: each
// office form at most twice the page's time, its XML at most three times the
// source, its memory flat.
struct office_figures {
    struct timing {
        std::string kind;
        double html = 0, odt = 0, docx = 0; // seconds
        double content = 0, document = 0;   // the XML part's size over the source's
    };
    std::vector<timing> documents;
    double collection_html = 0, collection_odt = 0, collection_docx = 0;
    std::vector<long> memory[2]; // odt, docx: every kind's peak at every size, KiB
};

const char *const OFFICE_FORMS[] = {"html", "odt", "docx"};
const char *const OFFICE_PARTS[] = {"", "content.xml", "word/document.xml"};

unsigned read_le(const unsigned char *p, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

// The size of the entry `name` of the ZIP archive at `path` once inflated, from
// its central directory; 0 when it is not there.
unsigned long long entry_size(const std::string &path, const char *name) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::vector<unsigned char> tail(66 * 1024);
    unsigned long long size = file_size(path), found = 0;
    size_t n = static_cast<size_t>(size < tail.size() ? size : tail.size());
    if (fseeko(f, static_cast<off_t>(size - n), SEEK_SET) != 0 || fread(tail.data(), 1, n, f) != n) n = 0;
    for (size_t i = n >= 22 ? n - 22 : 0; n >= 22; i--) { // the end of the central directory
        if (read_le(&tail[i], 4) == 0x06054b50) {
            unsigned long long at = read_le(&tail[i + 16], 4), length = read_le(&tail[i + 12], 4);
            std::vector<unsigned char> dir(static_cast<size_t>(length));
            if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0 || fread(dir.data(), 1, dir.size(), f) != dir.size())
                break;
            for (size_t e = 0; e + 46 <= dir.size() && read_le(&dir[e], 4) == 0x02014b50;) {
                size_t name_length = read_le(&dir[e + 28], 2), extra = read_le(&dir[e + 30], 2),
                       comment = read_le(&dir[e + 32], 2);
                if (e + 46 + name_length > dir.size()) break;
                std::string entry(reinterpret_cast<const char *>(&dir[e + 46]), name_length);
                if (entry == name) found = read_le(&dir[e + 24], 4);
                e += 46 + name_length + extra + comment;
            }
            break;
        }
        if (i == 0) break;
    }
    fclose(f);
    return found;
}

bool office_documents(const options &o, office_figures *fig) {
    int runs = o.runs < 3 ? o.runs : 3;
    printf("ODT and DOCX against the HTML page, %s prose documents, `plumar convert --to FORM DOC -o OUT` (seconds, "
           "the best of %d runs; the XML part's size over the source's):\n\n", o.size_text.c_str(), runs);
    printf("| kind | html | odt | odt/html | docx | docx/html | content.xml/source | document.xml/source |\n"
           "|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const std::string &kind : o.kinds) {
        std::string doc = document_path(o, "prose", kind, o.size_text);
        if (!write_document(o, "prose", kind, o.size_text, doc)) return false;
        double bytes = static_cast<double>(file_size(doc));
        double best[3] = {0, 0, 0}, part[3] = {0, 0, 0};
        for (int run = 0; run < runs; run++) {
            for (int f = 0; f < 3; f++) { // in turn, so that a shared machine's load falls on all alike
                std::string out = o.work + "/bench-office." + OFFICE_FORMS[f];
                double t0 = now();
                int status = run_child({o.build + "/plumar", "convert", "--kind", kind, "--to", OFFICE_FORMS[f], doc,
                                        "-o", out});
                double t = now() - t0;
                if (status != 0) {
                    fprintf(stderr, "plumar-bench: plumar convert --to %s failed on %s\n", OFFICE_FORMS[f], kind.c_str());
                    unlink(doc.c_str());
                    return false;
                }
                keep_best(&best[f], t);
                if (f > 0) part[f] = static_cast<double>(entry_size(out, OFFICE_PARTS[f])) / bytes;
                unlink(out.c_str());
            }
        }
        unlink(doc.c_str());
        office_figures::timing t;
        t.kind = kind;
        t.html = best[0];
        t.odt = best[1];
        t.docx = best[2];
        t.content = part[1];
        t.document = part[2];
        fig->documents.push_back(t);
        printf("| %s | %.3f | %.3f | %.2f | %.3f | %.2f | %.2f | %.2f |\n", kind.c_str(), t.html, t.odt,
               ratio(t.odt, t.html), t.docx, ratio(t.docx, t.html), t.content, t.document);
        fflush(stdout);
    }
    printf("\n");
    return true;
}

bool office_memory(const options &o, office_figures *fig) {
    if (o.memory_sizes.empty()) return true;
    printf("Peak resident memory of `plumar convert --to FORM DOC -o OUT` (KiB), prose documents:\n\n| kind | form |");
    for (const std::string &s : o.memory_sizes) printf(" %s |", s.c_str());
    printf("\n|---|---|");
    for (size_t i = 0; i < o.memory_sizes.size(); i++) printf("---:|");
    printf("\n");
    for (const std::string &kind : o.kinds) {
        long peaks[2][8] = {};
        size_t sizes = o.memory_sizes.size() < 8 ? o.memory_sizes.size() : 8;
        for (size_t i = 0; i < sizes; i++) { // each document written once, for both forms
            std::string doc = document_path(o, "prose", kind, o.memory_sizes[i]);
            if (!write_document(o, "prose", kind, o.memory_sizes[i], doc)) return false;
            for (int f = 0; f < 2; f++) {
                std::string out = o.work + "/bench-office-memory." + OFFICE_FORMS[f + 1];
                int status = run_child({o.build + "/plumar", "convert", "--kind", kind, "--to", OFFICE_FORMS[f + 1],
                                        doc, "-o", out}, &peaks[f][i]);
                unlink(out.c_str());
                if (status != 0) {
                    fprintf(stderr, "plumar-bench: --to %s failed on %s (%s)\n", OFFICE_FORMS[f + 1], kind.c_str(),
                            o.memory_sizes[i].c_str());
                    unlink(doc.c_str());
                    return false;
                }
            }
            unlink(doc.c_str());
        }
        for (int f = 0; f < 2; f++) {
            printf("| %s | %s |", kind.c_str(), OFFICE_FORMS[f + 1]);
            for (size_t i = 0; i < sizes; i++) {
                printf(" %ld |", peaks[f][i]);
                fig->memory[f].push_back(peaks[f][i]);
            }
            printf("\n");
        }
        fflush(stdout);
    }
    printf("\n");
    return true;
}

bool office_collection(const options &o, office_figures *fig) {
    if (o.office_collection <= 0) return true;
    namespace fs = std::filesystem;
    std::string tree = o.work + "/bench-office-collection", out = o.work + "/bench-office-collection-out";
    std::error_code error;
    std::vector<std::string> originals;
    for (const std::string &kind : o.kinds) {
        std::string doc = o.work + "/bench-office-" + kind + (kind == "lig" ? ".LIG" : ".DOC");
        if (!write_document(o, "prose", kind, o.office_collection_size, doc)) return false;
        originals.push_back(doc);
    }
    bool filled = fill_tree(originals, o.office_collection, tree);
    for (const std::string &doc : originals) unlink(doc.c_str());
    if (!filled) return false;
    int runs = o.runs < 3 ? o.runs : 3;
    printf("A collection of %d prose documents of %s, every kind, `plumar convert -r --to FORM -j 1` "
           "(seconds, the best of %d runs):\n\n| form | seconds | documents/s | over html |\n|---|---:|---:|---:|\n",
           o.office_collection, o.office_collection_size.c_str(), runs);
    double seconds[3] = {0, 0, 0};
    for (int f = 0; f < 3; f++) {
        seconds[f] = best_time({o.build + "/plumar", "convert", "-q", "-r", "--to", OFFICE_FORMS[f], tree, "-d", out,
                                "-j", "1"}, runs, out);
        if (seconds[f] < 0) {
            fprintf(stderr, "plumar-bench: plumar convert -r --to %s failed\n", OFFICE_FORMS[f]);
            return false;
        }
        printf("| %s | %.3f | %.0f | %.2f |\n", OFFICE_FORMS[f], seconds[f], o.office_collection / seconds[f],
               ratio(seconds[f], seconds[0]));
        fflush(stdout);
    }
    printf("\n");
    fs::remove_all(tree, error);
    fig->collection_html = seconds[0];
    fig->collection_odt = seconds[1];
    fig->collection_docx = seconds[2];
    return true;
}

void print_office_goals(const options &o, const office_figures &fig) {
    printf("Goals, ODT and DOCX:\n\n");
    auto documents = [&](const char *goal, double most, double (*of)(const office_figures::timing &)) {
        bool met = true;
        std::string values;
        for (const office_figures::timing &t : fig.documents) {
            double v = of(t);
            met = met && v <= most;
            char piece[64];
            snprintf(piece, sizeof piece, "%s%s %.2f", values.empty() ? "" : ", ", t.kind.c_str(), v);
            values += piece;
        }
        if (!values.empty()) printf("- %s: %s: %s\n", goal, values.c_str(), verdict(met));
    };
    std::string on = o.size_text + " prose";
    documents(("odt at most 2 x the html time, " + on).c_str(), 2,
              [](const office_figures::timing &t) { return ratio(t.odt, t.html); });
    documents(("docx at most 2 x the html time, " + on).c_str(), 2,
              [](const office_figures::timing &t) { return ratio(t.docx, t.html); });
    if (fig.collection_html > 0) {
        double odt = ratio(fig.collection_odt, fig.collection_html), docx = ratio(fig.collection_docx, fig.collection_html);
        printf("- odt and docx at most 2 x the html time, a collection of %d documents at one worker: odt %.2f, "
               "docx %.2f: %s\n", o.office_collection, odt, docx, verdict(odt <= 2 && docx <= 2));
    }
    documents(("content.xml at most 3 x the source, " + on).c_str(), 3,
              [](const office_figures::timing &t) { return t.content; });
    documents(("document.xml at most 3 x the source, " + on).c_str(), 3,
              [](const office_figures::timing &t) { return t.document; });
    if (!fig.memory[0].empty()) {
        bool flat = true;
        long least = 0, most = 0;
        size_t sizes = o.memory_sizes.size() < 8 ? o.memory_sizes.size() : 8;
        for (const std::vector<long> &form : fig.memory) {
            for (size_t k = 0; k + sizes <= form.size(); k += sizes) { // a kind's sizes
                long lo = *std::min_element(form.begin() + static_cast<long>(k), form.begin() + static_cast<long>(k + sizes));
                long hi = *std::max_element(form.begin() + static_cast<long>(k), form.begin() + static_cast<long>(k + sizes));
                flat = flat && hi <= lo + lo / 10; // within a tenth whatever the size
                if (least == 0 || lo < least) least = lo;
                if (hi > most) most = hi;
            }
        }
        printf("- odt and docx memory flat: %ld to %ld KiB, each kind and form within a tenth from its smallest "
               "document to its largest: %s\n", least, most, verdict(flat));
    }
    printf("\n");
    fflush(stdout);
}

bool office_forms(const options &o) {
    office_figures fig;
    if (!office_documents(o, &fig) || !office_memory(o, &fig) || !office_collection(o, &fig)) return false;
    print_office_goals(o, fig);
    return true;
}

// The collection's tree: a folder per hundred documents, the sets, kinds and
// sizes in turn.
// Fills `tree` with `count` copies of the documents `originals`, in turn,
// a hundred to a folder, each under a name of its own.
bool fill_tree(const std::vector<std::string> &originals, int count, const std::string &tree) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(tree, error);
    for (int i = 0; i < count; i++) {
        const std::string &original = originals[static_cast<size_t>(i) % originals.size()];
        char folder[32];
        snprintf(folder, sizeof folder, "/d%03d", i / 100);
        std::string place = tree + folder;
        fs::create_directories(place, error);
        std::string name = place + "/" + std::to_string(i) + "-" + fs::path(original).filename().string();
        if (!fs::copy_file(original, name, error)) {
            fprintf(stderr, "plumar-bench: cannot copy %s: %s\n", original.c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}

bool make_collection(const options &o, const std::string &tree) {
    namespace fs = std::filesystem;
    const char *sizes[] = {"2k", "4k", "8k", "16k", "32k", "50k"};
    std::vector<std::string> originals;
    std::string originals_folder = o.work + "/bench-originals";
    fs::create_directories(originals_folder);
    for (const std::string &set : o.sets) {
        for (const std::string &kind : o.kinds) {
            for (const char *size : sizes) {
                std::string doc =
                    originals_folder + "/" + set + "-" + kind + "-" + size + (kind == "lig" ? ".LIG" : ".DOC");
                if (!write_document(o, set, kind, size, doc)) return false;
                originals.push_back(doc);
            }
        }
    }
    bool filled = fill_tree(originals, o.collection, tree);
    std::error_code error;
    fs::remove_all(originals_folder, error);
    return filled;
}

// Seconds a program takes, the best of `runs`, and the largest peak resident
// memory of its runs in *peak_kib when asked; negative when it fails. What
// `clean` names (nothing when empty) is removed before each run and after.
double best_time(const std::vector<std::string> &args, int runs, const std::string &clean, long *peak_kib) {
    double best = -1;
    std::error_code ignored;
    for (int r = 0; r < runs; r++) {
        if (!clean.empty()) std::filesystem::remove_all(clean, ignored);
        long kib = 0;
        double start = now();
        if (run_child(args, &kib) != 0) return -1;
        double t = now() - start;
        if (best < 0 || t < best) best = t;
        if (peak_kib != nullptr && kib > *peak_kib) *peak_kib = kib;
    }
    if (!clean.empty()) std::filesystem::remove_all(clean, ignored);
    return best;
}

bool collection(const options &o) {
    if (o.collection <= 0) return true;
    // Every core: the pin of the single-document figures does not hold here.
    cpu_set_t all;
    CPU_ZERO(&all);
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 1;
    for (unsigned c = 0; c < cores && c < CPU_SETSIZE; c++) CPU_SET(c, &all);
    sched_setaffinity(0, sizeof all, &all);
    std::vector<int> workers = o.workers;
    if (workers.empty()) {
        for (unsigned n = 1; n < cores; n *= 2) workers.push_back(static_cast<int>(n));
        workers.push_back(static_cast<int>(cores));
    }
    std::string tree = o.work + "/bench-collection", out = o.work + "/bench-collection-out";
    if (!make_collection(o, tree)) return false;
    unsigned long long bytes = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(tree)) {
        if (e.is_regular_file()) bytes += e.file_size();
    }
    int runs = o.runs < 3 ? o.runs : 3;
    printf("A collection of %d documents (2 to 50 KiB, every kind; %.1f MiB) in %d folders, on %u cores; "
           "the best of %d runs:\n\n",
           o.collection, static_cast<double>(bytes) / (1 << 20), (o.collection + 99) / 100, cores, runs);
    printf("| run | seconds | documents/s | speed-up | per worker |\n|---|---:|---:|---:|---:|\n");
    double copy = best_time({"cp", "-r", tree, out}, runs, out);
    if (copy < 0) {
        fprintf(stderr, "plumar-bench: cp -r failed\n");
        return false;
    }
    printf("| cp -r | %.3f | %.0f | | |\n", copy, o.collection / copy);
    fflush(stdout);
    double one = 0;
    for (int n : workers) {
        double t = best_time({o.build + "/plumar", "convert", "-q", "-r", tree, "-d", out, "-j", std::to_string(n)},
                             runs, out);
        if (t < 0) {
            fprintf(stderr, "plumar-bench: plumar convert -r -j %d failed\n", n);
            return false;
        }
        if (n == 1) one = t;
        double speedup = one > 0 ? one / t : 0;
        printf("| plumar -r -j %d | %.3f | %.0f | %.2f | %.2f |\n", n, t, o.collection / t, speedup, speedup / n);
        fflush(stdout);
    }
    printf("\n");
    std::error_code ignored;
    std::filesystem::remove_all(tree, ignored);
    return true;
}

const char *verdict(bool met) { return met ? "met" : "NOT MET"; }

// The PDF form beside the HTML page: one prose document of the size asked
// for, and a collection of a thousand documents (or the collection's size
// when it is smaller), with their ratio to the goal of at most three times
// the HTML time; then LibreOffice printing our ODT of some of those
// documents to PDF, beside plumar writing their PDF one after another.
bool pdf_form(const options &o) {
    namespace fs = std::filesystem;
    if (!form_in_build(form_of(output_kind::pdf))) {
        printf("PDF: not in this build (no cairo or pango).\n\n");
        return true;
    }
    int runs = o.runs < 2 ? o.runs : 2;
    const std::string kind = o.kinds[0];
    std::string doc = document_path(o, o.sets[0], kind, o.size_text), small = document_path(o, o.sets[0], kind, "1M");
    if (!write_document(o, o.sets[0], kind, o.size_text, doc) || !write_document(o, o.sets[0], kind, "1M", small)) return false;
    std::string out = o.work + "/bench-pdf.out";
    printf("PDF beside HTML, `plumar convert --to FORM` (seconds, the best of %d runs; peak resident memory in KiB):\n\n", runs);
    printf("| documents | html s | pdf s | pdf/html | pdf MiB/s | pdf KiB, 1 MiB document | pdf KiB, %s document |\n",
           o.size_text.c_str());
    printf("|---|---:|---:|---:|---:|---:|---:|\n");
    long html_kib = 0, pdf_kib = 0, pdf_small_kib = 0;
    double html = best_time({o.build + "/plumar", "convert", "--to", "html", doc, "-o", out + ".html"}, runs, "", &html_kib);
    double pdf = best_time({o.build + "/plumar", "convert", "--to", "pdf", doc, "-o", out + ".pdf"}, runs, "", &pdf_kib);
    double pdf_small = best_time({o.build + "/plumar", "convert", "--to", "pdf", small, "-o", out + ".pdf"}, 1, "", &pdf_small_kib);
    unlink((out + ".html").c_str());
    unlink((out + ".pdf").c_str());
    unsigned long long bytes = file_size(doc);
    unlink(doc.c_str());
    unlink(small.c_str());
    if (html < 0 || pdf < 0 || pdf_small < 0) {
        fprintf(stderr, "plumar-bench: plumar convert --to html or pdf failed on %s\n", kind.c_str());
        return false;
    }
    printf("| prose %s, %s | %.3f | %.3f | %.1f | %.2f | %ld | %ld |\n", kind.c_str(), o.size_text.c_str(), html, pdf,
           ratio(pdf, html), mib_per_s(bytes, pdf), pdf_small_kib, pdf_kib);
    fflush(stdout);

    double collection_html = -1, collection_pdf = -1;
    options c = o;
    c.collection = o.collection < 1000 ? o.collection : 1000;
    std::string tree = o.work + "/bench-pdf-collection", folder = o.work + "/bench-pdf-collection-out";
    if (c.collection > 0) {
        if (!make_collection(c, tree)) return false;
        std::string j = std::to_string(std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1);
        for (const char *form : {"html", "pdf"}) {
            double t = best_time({o.build + "/plumar", "convert", "-q", "-r", "--to", form, tree, "-d", folder, "-j", j},
                                 runs, folder);
            if (t < 0) {
                fprintf(stderr, "plumar-bench: plumar convert -r --to %s failed\n", form);
                return false;
            }
            (form[0] == 'h' ? collection_html : collection_pdf) = t;
        }
        printf("| a collection of %d, -j %s | %.3f | %.3f | %.1f | | | |\n", c.collection, j.c_str(), collection_html,
               collection_pdf, ratio(collection_pdf, collection_html));
    }
    printf("\n");

    // LibreOffice (headless, in a profile of its own, started once before
    // the measure) printing the ODT that plumar writes of the collection's
    // first documents, all in one run, beside plumar writing their PDF.
    double office = -1, ours = -1;
    int office_documents = 0;
    if (o.office > 0 && c.collection > 0 && system("command -v soffice >/dev/null 2>&1") == 0 &&
        form_in_build(form_of(output_kind::odt))) {
        std::string odt = o.work + "/bench-office", pdfs = o.work + "/bench-office-pdf";
        std::error_code error;
        fs::create_directories(odt, error);
        std::vector<std::string> sources, odts;
        for (const auto &e : fs::recursive_directory_iterator(tree)) {
            if (!e.is_regular_file() || static_cast<int>(sources.size()) == o.office) continue;
            sources.push_back(e.path().string());
        }
        std::sort(sources.begin(), sources.end());
        for (const std::string &source : sources) {
            std::string name = odt + "/" + fs::path(source).stem().string() + ".odt";
            if (run_child({o.build + "/plumar", "convert", "--to", "odt", source, "-o", name}) != 0) return false;
            odts.push_back(name);
        }
        office_documents = static_cast<int>(odts.size());
        std::string profile = "-env:UserInstallation=file://" + fs::absolute(o.work + "/bench-office-profile").string();
        std::vector<std::string> office_run = {"soffice", profile, "--headless", "--norestore", "--convert-to", "pdf",
                                               "--outdir", pdfs};
        std::vector<std::string> warm = office_run;
        warm.push_back(odts[0]);
        run_child(warm); // the profile made, the first start's cost paid
        office_run.insert(office_run.end(), odts.begin(), odts.end());
        office = best_time(office_run, 1, pdfs);
        std::vector<std::string> ours_run = {o.build + "/plumar", "convert", "-q", "--to", "pdf", "-d", pdfs};
        ours_run.insert(ours_run.end(), sources.begin(), sources.end());
        ours = best_time(ours_run, runs, pdfs);
        fs::remove_all(odt, error);
        fs::remove_all(o.work + "/bench-office-profile", error);
        if (office > 0 && ours > 0) {
            printf("LibreOffice printing plumar's ODT to PDF beside `plumar convert --to pdf`, %d documents of the "
                   "collection, one run each, one process, every document in it:\n\n", office_documents);
            printf("| run | seconds | seconds a document | ratio |\n|---|---:|---:|---:|\n");
            printf("| soffice --convert-to pdf (ODT) | %.3f | %.4f | |\n", office, office / office_documents);
            printf("| plumar convert --to pdf | %.3f | %.4f | %.0f x faster |\n\n", ours, ours / office_documents,
                   ratio(office, ours));
        }
    } else if (o.office > 0) {
        printf("LibreOffice beside plumar's PDF: skipped (no soffice, Debian: libreoffice-writer-nogui; or no ODT).\n\n");
    }
    std::error_code ignored;
    fs::remove_all(tree, ignored);

    printf("Goals, PDF:\n\n");
    printf("- pdf at most 3 x the HTML time, prose %s: %.1f: %s\n", o.size_text.c_str(), ratio(pdf, html),
           verdict(pdf <= 3 * html));
    if (collection_pdf > 0) {
        printf("- pdf at most 3 x the HTML time, a collection of %d: %.1f: %s\n", c.collection,
               ratio(collection_pdf, collection_html), verdict(collection_pdf <= 3 * collection_html));
    }
    if (office > 0 && ours > 0) {
        printf("- pdf far ahead of LibreOffice printing the ODT (at least 10 x), %d documents: %.0f: %s\n",
               office_documents, ratio(office, ours), verdict(office >= 10 * ours));
    }
    printf("- pdf memory flat: %ld KiB for 1 MiB, %ld KiB for %s, within a tenth: %s\n\n", pdf_small_kib, pdf_kib,
           o.size_text.c_str(), verdict(pdf_kib <= pdf_small_kib + pdf_small_kib / 10));
    fflush(stdout);
    return true;
}

// The processor, from /proc/cpuinfo, and the cores this process may run on.
void print_machine() {
    std::string model = "an unknown processor";
    FILE *info = fopen("/proc/cpuinfo", "r");
    if (info != nullptr) {
        char line[512];
        while (fgets(line, sizeof line, info) != nullptr) {
            const char *colon = strchr(line, ':');
            if (strncmp(line, "model name", 10) != 0 || colon == nullptr) continue;
            model = colon + 1;
            model.erase(0, model.find_first_not_of(" \t"));
            model.erase(model.find_last_not_of(" \t\n") + 1);
            break;
        }
        fclose(info);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    std::string cores;
    int used = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (size_t c = 0; c < CPU_SETSIZE; c++) {
            if (!CPU_ISSET(c, &set)) continue;
            cores += (used++ == 0 ? "" : ",") + std::to_string(c);
        }
    }
    printf("Processor: %s, %u cores; the measurements run on %d of them (%s), the collection on all.\n\n",
           model.c_str(), std::thread::hardware_concurrency(), used, cores.c_str());
}


// The goals on short-word prose, read from the tables above: one line each,
// every kind's figure, and whether the goal holds for all of them.
void print_goals(const figures &fig) {
    std::vector<const row *> prose;
    for (const row &r : fig.rows) {
        if (r.set == "prose") prose.push_back(&r);
    }
    if (prose.empty()) return;
    printf("Goals, prose documents:\n\n");
    auto line = [&](const char *goal, double least, double (*of)(const row &)) {
        bool met = true;
        std::string values;
        for (const row *r : prose) {
            double v = of(*r);
            met = met && v >= least;
            char piece[64];
            snprintf(piece, sizeof piece, "%s%s %.2f", values.empty() ? "" : ", ", r->kind.c_str(), v);
            values += piece;
        }
        printf("- %s: %s: %s\n", goal, values.c_str(), verdict(met));
    };
    line("raw at least 1.5 x the byte copy's speed, wall clock", 1.5,
         [](const row &r) { return ratio(r.copy.wall, r.form[0].wall); });
    line("raw at least 1.5 x the byte copy's speed, user time", 1.5,
         [](const row &r) { return ratio(r.copy.user, r.form[0].user); });
    if (prose[0]->copyloop.wall > 0) {
        line("raw at least 1.5 x copyloop's speed, wall clock", 1.5,
             [](const row &r) { return ratio(r.copyloop.wall, r.form[0].wall); });
        line("raw at least 1.5 x copyloop's speed, user time", 1.5,
             [](const row &r) { return ratio(r.copyloop.user, r.form[0].user); });
    }
    line("text at least 1.2 x iconv's speed, wall clock", 1.2, [](const row &r) { return ratio(r.iconv.wall, r.form[1].wall); });
    line("html at least 0.7 x the text's speed, wall clock", 0.7,
         [](const row &r) { return ratio(r.form[1].wall, r.form[2].wall); });
    bool counted = false, met_whole = true, met_less = true;
    std::string values;
    for (const figures::count &c : fig.counts) {
        if (c.set != "prose" || (c.kind != "v4" && c.kind != "v23" && c.kind != "lig")) continue;
        counted = true;
        met_whole = met_whole && c.per_byte[0] <= 8;
        met_less = met_less && c.less_start[0] <= 8;
        char piece[96];
        snprintf(piece, sizeof piece, "%s%s %.1f (%.1f less the start)", values.empty() ? "" : ", ", c.kind.c_str(),
                 c.per_byte[0], c.less_start[0]);
        values += piece;
    }
    if (counted)
        printf("- raw at most 8 instructions a byte, versions 4 and 2/3: %s: %s with the start, %s without it\n",
               values.c_str(), verdict(met_whole), verdict(met_less));
    if (!fig.memory.empty()) {
        bool flat = true;
        long least = 0, most = 0;
        for (const auto &k : fig.memory) {
            for (long kib : k.second) {
                if (least == 0 || kib < least) least = kib;
                if (kib > most) most = kib;
            }
            long lo = *std::min_element(k.second.begin(), k.second.end());
            long hi = *std::max_element(k.second.begin(), k.second.end());
            flat = flat && hi <= lo + lo / 10; // within a tenth whatever the size
        }
        printf("- memory flat: %ld to %ld KiB, each kind within a tenth from its smallest document to its largest: %s\n",
               least, most, verdict(flat));
    }
    printf("\n");
    fflush(stdout);
}

bool parse_size(const std::string &text, unsigned long long *size) {
    char *end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str()) return false;
    unsigned long long unit = 1;
    if (*end == 'k' || *end == 'K') unit = 1ull << 10, end++;
    else if (*end == 'M') unit = 1ull << 20, end++;
    else if (*end == 'G') unit = 1ull << 30, end++;
    if (*end != '\0' || n == 0) return false;
    *size = n * unit;
    return true;
}

std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

void usage(FILE *to) {
    fprintf(to,
            "usage: plumar-bench --build DIR --docs DIR [--work DIR] [--size SIZE] [--runs N]\n"
            "                    [--memory-sizes SIZE,SIZE,...] [--instructions SIZE]\n"
            "                    [--kinds KIND,KIND,...] [--sets SET,SET,...]\n"
            "                    [--collection N] [--workers N,N,...]\n"
            "                    [--office-collection N] [--office-collection-size SIZE]\n"
            "       plumar-bench --copy SOURCE TARGET\n"
            "  --size          the documents of the throughput table (default 64M)\n"
            "  --memory-sizes  the documents of the memory table (default 1M,64M,1G; 'none' for none)\n"
            "  --instructions  the documents of the instruction counts (default 4M; 'none' for none)\n"
            "  --sets          the documents of DOCS/SET-KIND.txt (default prose,mix)\n"
            "  --collection    the documents of the collection (default 10000; 0 for none)\n"
            "  --office-collection       the prose documents of the ODT and DOCX collection (default 1000;\n"
            "                            0 for none), each of --office-collection-size (default 20k)\n"
            "  --workers       the -j of the collection's runs (default 1, 2, 4... up to the cores)\n"
            "  --office        the documents LibreOffice prints beside plumar's PDF (default 20; 0 for none)\n"
            "  --copy          only the byte copy, for counting its instructions\n");
}

} // namespace

int main(int argc, char **argv) {
    options o;
    o.work = ".";
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(stderr);
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--size") {
            o.size_text = value();
            if (!parse_size(o.size_text, &o.size)) return usage(stderr), 2;
        } else if (a == "--runs") {
            o.runs = atoi(value().c_str());
            if (o.runs < 1) return usage(stderr), 2;
        } else if (a == "--memory-sizes") {
            std::string v = value();
            o.memory_sizes = v == "none" ? std::vector<std::string>{} : split(v);
            unsigned long long ignored;
            for (const std::string &s : o.memory_sizes) {
                if (!parse_size(s, &ignored)) return usage(stderr), 2;
            }
        } else if (a == "--kinds") {
            o.kinds = split(value());
            for (const std::string &k : o.kinds) {
                if (kind_by_name(k) == nullptr) return usage(stderr), 2;
            }
        } else if (a == "--sets") {
            o.sets = split(value());
        } else if (a == "--instructions") {
            o.instructions_size = value();
            unsigned long long ignored;
            if (o.instructions_size != "none" && !parse_size(o.instructions_size, &ignored)) return usage(stderr), 2;
        } else if (a == "--copy") {
            std::string source = value(), target = value();
            return byte_copy(source, target) ? 0 : 1;
        } else if (a == "--office-collection") {
            o.office_collection = atoi(value().c_str());
            if (o.office_collection < 0) return usage(stderr), 2;
        } else if (a == "--office-collection-size") {
            o.office_collection_size = value();
            unsigned long long ignored;
            if (!parse_size(o.office_collection_size, &ignored)) return usage(stderr), 2;
        } else if (a == "--collection") {
            o.collection = atoi(value().c_str());
            if (o.collection < 0) return usage(stderr), 2;
        } else if (a == "--office") {
            o.office = atoi(value().c_str());
            if (o.office < 0) return usage(stderr), 2;
        } else if (a == "--workers") {
            for (const std::string &n : split(value())) {
                int w = atoi(n.c_str());
                if (w < 1) return usage(stderr), 2;
                o.workers.push_back(w);
            }
            if (o.workers.empty() || o.workers[0] != 1) o.workers.insert(o.workers.begin(), 1);
        } else if (a == "--build") {
            o.build = value();
        } else if (a == "--docs") {
            o.docs = value();
        } else if (a == "--work") {
            o.work = value();
        } else if (a == "--help") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (o.build.empty() || o.docs.empty()) return usage(stderr), 2;

    loaded_module module;
    std::vector<catalogue_row> rows;
    std::string error;
    if (!load_module(o.build + "/libplumar.so", &module, &error) ||
        !read_catalogue(module, LANGUAGE_ENGLISH, &rows, &error)) {
        fprintf(stderr, "plumar-bench: %s\n", error.c_str());
        return 1;
    }
    print_machine();
    figures fig;
    bool ok = throughput(o, rows, &fig) && instructions(o, argv[0], &fig) && memory(o, &fig);
    if (ok) print_goals(fig);
    ok = ok && word_processor_forms(o) && office_forms(o) && pdf_form(o) && collection(o);
    unload_module(&module);
    return ok ? 0 : 1;
}
