// version_probe.cpp - the version resources of Windows binaries, as
// Explorer's properties and an installer read them.
//
//   version_probe.exe VERSION FILE...
//
// For each file: GetFileVersionInfo must find a resource whose fixed part
// gives VERSION (major.minor.patch, then 0) as file and product version, and
// whose US English strings give VERSION as FileVersion and ProductVersion,
// the file's own name as OriginalFilename, a FileDescription and the
// ProductName. Prints what it reads; exits 1 at the first difference.
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

int failures = 0;

void fail(const char *file, const char *what) {
    printf("FAIL %s: %s\n", file, what);
    failures++;
}

const char *base_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p != 0; p++) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

// One string of the resource's US English, Unicode table; "" if absent.
const char *string_value(void *info, const char *key) {
    char path[128];
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", key);
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info, path, &value, &length) || value == nullptr || length == 0) return "";
    return static_cast<const char *>(value);
}

void check_file(const char *path, const char *version) {
    const char *name = base_name(path);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) {
        fail(name, "no version resource");
        return;
    }
    static char info[65536];
    if (size > sizeof info || !GetFileVersionInfoA(path, 0, size, info)) {
        fail(name, "the version resource is not readable");
        return;
    }

    void *fixed_value = nullptr;
    UINT fixed_length = 0;
    if (!VerQueryValueA(info, "\\", &fixed_value, &fixed_length) || fixed_length < sizeof(VS_FIXEDFILEINFO)) {
        fail(name, "no fixed file information");
        return;
    }
    const VS_FIXEDFILEINFO *fixed = static_cast<const VS_FIXEDFILEINFO *>(fixed_value);
    char file_version[64], product_version[64];
    snprintf(file_version, sizeof file_version, "%lu.%lu.%lu.%lu", (unsigned long)HIWORD(fixed->dwFileVersionMS),
             (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
             (unsigned long)LOWORD(fixed->dwFileVersionLS));
    snprintf(product_version, sizeof product_version, "%lu.%lu.%lu.%lu",
             (unsigned long)HIWORD(fixed->dwProductVersionMS), (unsigned long)LOWORD(fixed->dwProductVersionMS),
             (unsigned long)HIWORD(fixed->dwProductVersionLS), (unsigned long)LOWORD(fixed->dwProductVersionLS));
    char four_parts[64];
    snprintf(four_parts, sizeof four_parts, "%s.0", version);
    if (strcmp(file_version, four_parts) != 0) fail(name, "the fixed file version is not the project's");
    if (strcmp(product_version, four_parts) != 0) fail(name, "the fixed product version is not the project's");

    const char *description = string_value(info, "FileDescription");
    const char *strings[][2] = {
        {"FileVersion", version},
        {"ProductVersion", version},
        {"OriginalFilename", name},
        {"ProductName", "Plumar converter module"},
    };
    for (const auto &s : strings) {
        if (strcmp(string_value(info, s[0]), s[1]) != 0) {
            printf("FAIL %s: %s is \"%s\", not \"%s\"\n", name, s[0], string_value(info, s[0]), s[1]);
            failures++;
        }
    }
    if (description[0] == 0) fail(name, "no FileDescription");
    printf("%s: version %s (%s), product version %s, \"%s\"\n", name, string_value(info, "FileVersion"), file_version,
           string_value(info, "ProductVersion"), description);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        printf("usage: version_probe VERSION FILE...\n");
        return 2;
    }
    for (int i = 2; i < argc; i++) check_file(argv[i], argv[1]);
    return failures == 0 ? 0 : 1;
}
