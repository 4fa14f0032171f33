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
// alike. For text and HTML the host's writer runs the conversion on a second
// thread into a pipe and the readable writer on this one. iconv from code page 850 to UTF-8 on the same file is
// what a user would reach for to get text. Each figure is the best of the
// runs.
//
// Then it runs the real host as a child on documents of 1 MiB, 64 MiB and
// 1 GiB (or the sizes given) and reports its peak resident memory.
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

#include "host/convert.h"
#include "host/files.h"
#include "host/kinds.h"
#include "host/report.h"
#include "host/module.h"
#include "host/writers.h"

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

// Runs a program to its end; its exit status, or -1. `maxrss_kib` gets the
// child's peak resident memory when it is not null.
int run_child(const std::vector<std::string> &args, long *maxrss_kib = nullptr, bool quiet = true,
              const std::string &stderr_to = "") {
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
    setvbuf(in, nullptr, _IOFBF, STREAM_BUFFER);
    setvbuf(out, nullptr, _IOFBF, STREAM_BUFFER);
    lock_by_caller(in); // as the host sets up its streams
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

struct output_form {
    const char *name;
    const output_writer *writer;
};

// The host's own writers (--to): for text and HTML the stream goes through a
// pipe from the conversion's thread to the readable writer.
const output_form forms[] = {
    {"raw", writer_named("raw")},
    {"text", writer_named("text")},
    {"html", writer_named("html")},
};

struct row {
    std::string set;
    std::string kind;
    unsigned long long bytes = 0;
    double form[3] = {0, 0, 0}; // best seconds of raw, text, html
    double baseline = 0;
    double iconv = 0;
};

double mib_per_s(unsigned long long bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

void keep_best(double *best, double t) {
    if (*best == 0 || t < *best) *best = t;
}

bool throughput(const options &o, const std::vector<catalogue_row> &rows) {
    std::vector<row> table;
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

    std::string copy_target = o.work + "/bench-copy.out";
    std::string iconv_target = o.work + "/bench-iconv.out";
    for (int run = 0; run < o.runs; run++) {
        for (size_t i = 0; i < table.size(); i++) {
            row &r = table[i];
            const std::string &doc = documents[i];
            for (size_t f = 0; f < std::size(forms); f++) {
                conversion_plan plan;
                plan.forced_kind = kind_by_name(r.kind);
                plan.mode = output_mode::file;
                plan.output = o.work + "/bench-out" + forms[f].writer->extension;
                plan.writer = forms[f].writer;
                plan.rows = &rows;
                std::set<std::string> outputs;

                double t0 = now();
                int status = convert_file(doc, plan, &outputs);
                double t1 = now();
                if (status != STATUS_CONVERTED) {
                    fprintf(stderr, "plumar-bench: %s as %s: status %d\n", doc.c_str(), forms[f].name, status);
                    return false;
                }
                keep_best(&r.form[f], t1 - t0);

                // The copy right after each conversion, so that a shared
                // machine's load falls on both alike.
                t0 = now();
                if (!byte_copy(doc, copy_target)) {
                    fprintf(stderr, "plumar-bench: the copy of %s failed\n", doc.c_str());
                    return false;
                }
                t1 = now();
                keep_best(&r.baseline, t1 - t0);
            }
            double t0 = now();
            int s = run_child({"iconv", "-f", "CP850", "-t", "UTF-8", "-o", iconv_target, doc});
            double t1 = now();
            if (s != 0) {
                fprintf(stderr, "plumar-bench: iconv failed on %s\n", doc.c_str());
                return false;
            }
            keep_best(&r.iconv, t1 - t0);
        }
    }

    printf("Throughput, %s documents, file to file (MiB/s, the best of %d runs):\n\n", o.size_text.c_str(), o.runs);
    printf("| documents | kind | raw | byte copy | raw/copy | text | iconv | text/iconv | html | html/text |\n");
    printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const row &r : table) {
        double raw = mib_per_s(r.bytes, r.form[0]), text = mib_per_s(r.bytes, r.form[1]),
               html = mib_per_s(r.bytes, r.form[2]), copy = mib_per_s(r.bytes, r.baseline),
               iconv = mib_per_s(r.bytes, r.iconv);
        printf("| %s | %s | %.1f | %.1f | %.2f | %.1f | %.1f | %.2f | %.1f | %.2f |\n", r.set.c_str(),
               r.kind.c_str(), raw, copy, copy > 0 ? raw / copy : 0, text, iconv, iconv > 0 ? text / iconv : 0,
               html, text > 0 ? html / text : 0);
    }
    printf("\n");
    fflush(stdout);
    for (const std::string &doc : documents) unlink(doc.c_str());
    unlink(copy_target.c_str());
    unlink(iconv_target.c_str());
    for (const output_form &f : forms) unlink((o.work + "/bench-out" + f.writer->extension).c_str());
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
// each form, of the byte copy and of iconv, on documents of one size: a
// figure that does not move with the machine's load.
bool instructions(const options &o, const char *self) {
    if (o.instructions_size == "none") return true;
    if (run_child({"valgrind", "--version"}) != 0) {
        printf("Instructions per byte: skipped, valgrind is not installed (Debian: valgrind).\n\n");
        return true;
    }
    printf("Instructions per source byte, whole process (callgrind), %s documents:\n\n",
           o.instructions_size.c_str());
    printf("| documents | kind | raw | text | html | byte copy | iconv |\n|---|---|---:|---:|---:|---:|---:|\n");
    std::string out = o.work + "/bench-instructions.out";
    for (const std::string &set : o.sets) {
        for (const std::string &kind : o.kinds) {
            std::string doc = document_path(o, set, kind, o.instructions_size);
            if (!write_document(o, set, kind, o.instructions_size, doc)) return false;
            double bytes = static_cast<double>(file_size(doc));
            printf("| %s | %s |", set.c_str(), kind.c_str());
            for (const char *form : {"raw", "text", "html"}) {
                unsigned long long n = instructions_of(
                    o, {o.build + "/plumar", "convert", "--kind", kind, "--to", form, doc, "-o", out});
                printf(" %.1f |", static_cast<double>(n) / bytes);
            }
            unsigned long long copy = instructions_of(o, {self, "--copy", doc, out});
            unsigned long long iconv = instructions_of(o, {"iconv", "-f", "CP850", "-t", "UTF-8", "-o", out, doc});
            printf(" %.1f | %.1f |\n", static_cast<double>(copy) / bytes, static_cast<double>(iconv) / bytes);
            fflush(stdout);
            unlink(doc.c_str());
            unlink(out.c_str());
        }
    }
    printf("\n");
    return true;
}

// The real host as a child, one document at a time, written and removed in
// turn so that the largest needs the disk only once.
bool memory(const options &o) {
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
            fflush(stdout);
        }
        printf("\n");
    }
    printf("\n");
    return true;
}

// The collection's tree: a folder per hundred documents, the sets, kinds and
// sizes in turn.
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
    std::error_code error;
    fs::remove_all(tree, error);
    for (int i = 0; i < o.collection; i++) {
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
    fs::remove_all(originals_folder, error);
    return true;
}

// Seconds a program takes, the best of `runs`; negative when it fails.
double best_time(const std::vector<std::string> &args, int runs, const std::string &clean) {
    double best = -1;
    for (int r = 0; r < runs; r++) {
        std::error_code ignored;
        std::filesystem::remove_all(clean, ignored);
        double start = now();
        if (run_child(args) != 0) return -1;
        double t = now() - start;
        if (best < 0 || t < best) best = t;
    }
    std::error_code ignored;
    std::filesystem::remove_all(clean, ignored);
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
            "       plumar-bench --copy SOURCE TARGET\n"
            "  --size          the documents of the throughput table (default 64M)\n"
            "  --memory-sizes  the documents of the memory table (default 1M,64M,1G; 'none' for none)\n"
            "  --instructions  the documents of the instruction counts (default 4M; 'none' for none)\n"
            "  --sets          the documents of DOCS/SET-KIND.txt (default prose,mix)\n"
            "  --collection    the documents of the collection (default 10000; 0 for none)\n"
            "  --workers       the -j of the collection's runs (default 1, 2, 4... up to the cores)\n"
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
        } else if (a == "--collection") {
            o.collection = atoi(value().c_str());
            if (o.collection < 0) return usage(stderr), 2;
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
    bool ok = throughput(o, rows) && instructions(o, argv[0]) && memory(o) && collection(o);
    unload_module(&module);
    return ok ? 0 : 1;
}
