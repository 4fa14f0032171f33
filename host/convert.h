// convert.h - the names of one file's output (host.h: convert_file).
#ifndef PLUMAR_HOST_CONVERT_H
#define PLUMAR_HOST_CONVERT_H

#include <string>

#include "host/host.h"

// The output file for `source` in `folder`: the source's name with its
// extension replaced by the form's.
std::string output_in_folder(const std::string &source, const std::string &folder, const output_form &form);

// `path` with "-n" before the extension of its file name (after its last
// dot), or at its end when the name has none: CHAP.DOC.txt, n 2, gives
// CHAP.DOC-2.txt.
std::string numbered_name(const std::string &path, int n);

#endif
