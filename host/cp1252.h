// cp1252.h - Windows-1252, the code page of the catalogue's names and of the
// stream's text, and the UTF-8 that a terminal shows.
#ifndef PLUMAR_HOST_CP1252_H
#define PLUMAR_HOST_CP1252_H

#include <stdint.h>

#include <string>

// The character that Windows-1252 byte b stands for; U+FFFD for the five
// bytes that Windows-1252 leaves unassigned (129, 141, 143, 144, 157).
uint32_t cp1252_to_unicode(unsigned char b);

void append_utf8(std::string &text, uint32_t code_point);

std::string cp1252_to_utf8(const std::string &text);

#endif
