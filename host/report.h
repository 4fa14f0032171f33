// report.h - messages kept for the manifest, and the progress line.
#ifndef PLUMAR_HOST_REPORT_H
#define PLUMAR_HOST_REPORT_H

#include <string>

#include "host/host.h"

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
