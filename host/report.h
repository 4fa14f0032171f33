// report.h - messages on standard error, and the progress line.
#ifndef PLUMAR_HOST_REPORT_H
#define PLUMAR_HOST_REPORT_H

#include <string>

// The documented exit statuses; with several files, the worst of them.
enum exit_status {
    STATUS_CONVERTED = 0,     // every file converted
    STATUS_NOT_CONVERTED = 1, // a document not of its kind, or refused by the kernel
    STATUS_USAGE = 2,         // a usage error: nothing was done
    STATUS_IO = 3             // an input or output error
};

inline int worst(int a, int b) { return a > b ? a : b; }

// Writes "plumar: <message>" on a line of its own on standard error.
void report(const std::string &message);

// While `into` is set, each message is also kept there, on a line of its own
// (no final newline), and printed only when `print` is true: the manifest
// records them, and a worker process hands them to the one that prints.
void capture_reports(std::string *into, bool print);

// "plumar: converting 3 of 10: letter.doc", rewritten in place for each
// file, when standard error is a terminal; nothing otherwise.
class progress_line {
  public:
    explicit progress_line(int total);
    ~progress_line();
    void show(int number, const std::string &name);
    void clear();

  private:
    int total_;
    bool active_;
};

#endif
