// commands.cpp - list, identify and convert, each a few named steps.
#include "cli/commands.h"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Standard output may be a full disk too: a command's last step.
int close_standard_output(int status) {
    // Both tests are needed: fflush reports only on the bytes still buffered, while ferror
    // remembers a write that failed earlier, when a full buffer was emptied in the middle of the
    // command.
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        report(std::string("standard output: write error: ") + strerror(errno));
        return worst(status, STATUS_IO);
    }
    return status;
}

bool open_catalogue(const std::string &module_path, int32_t language, loaded_module *module,
                    std::vector<catalogue_row> *rows) {
    std::string error;
    // The order matters: rows are read only from a module that loaded, and the one error string
    // holds the message of whichever step failed. Both callers turn false into STATUS_IO.
    if (!load_module(module_path, module, &error) || !read_catalogue(*module, language, rows, &error)) {
        report(error);
        return false;
    }
    return true;
}

// "850, 437 or 1252".
std::string code_page_names(const std::vector<code_page> &pages) {
    std::string names;
    for (size_t i = 0; i < pages.size(); i++) {
        // The separator goes before a name and depends on whether another follows. With three
        // names, i = 1 gives ", " since 2 < 3, and i = 2 gives " or "; a single name gets none.
        if (i > 0) names += i + 1 < pages.size() ? ", " : " or ";
        names += pages[i].name;
    }
    return names;
}

int list(const command &c) {
    loaded_module module;
    std::vector<catalogue_row> rows;
    if (!open_catalogue(c.module_path, c.language, &module, &rows)) return STATUS_IO;
    for (size_t i = 0; i < rows.size(); i++) {
        // Rows count from 0 here and in kind_of_row, but are printed from 1, as identify does with
        // row + 1. A row that matches no kind is still listed, with "?".
        const kind_info *kind = kind_of_row(static_cast<int>(i));
        printf("%zu  %-4s %s\n", i + 1, kind != nullptr ? kind->short_name : "?",
               cp1252_to_utf8(rows[i].display_name).c_str());
    }
    std::vector<code_page> pages = code_pages(module);
    if (pages.empty()) {
        printf("\nThe kernel in use has no choice of code page (--charset).\n");
    } else {
        printf("\nCode pages of the documents (--charset):\n");
        for (const code_page &page : pages) printf("%-5s %s\n", page.name.c_str(), page.title.c_str());
    }
    return STATUS_CONVERTED;
}

int identify(const command &c) {
    int status = STATUS_CONVERTED;
    const std::string &name = c.input_name;
    for (const std::string &file : c.files) {
        examined_source e;
        int s = identify_file(file, name, &e);
        status = worst(status, s);
        // A file that fails adds its status to the result and prints no line on standard output;
        // the files after it are still identified.
        if (s != STATUS_CONVERTED) continue;
        const identification &id = e.found;
        std::string shown = file == "-" ? "standard input" : file;
        if (c.json) {
            std::string warnings;
            for (const std::string &w : id.warnings) warnings += (warnings.empty() ? "" : ",") + json_string(w);
            // The certainty and the digest are put between plain quotes without json_string, so
            // neither may hold a character that JSON escapes. A missing kind is the bare word
            // null, not a string.
            printf("{%s,\"kind\":%s,\"certainty\":\"%s\",\"reason\":%s,\"size\":%llu,"
                   "\"sha256\":\"%s\",\"warnings\":[%s]}\n",
                   json_name("name", file == "-" && !name.empty() ? name : file).c_str(),
                   id.kind != nullptr ? json_string(id.kind->short_name).c_str() : "null", certainty_name(id.how),
                   json_string(id.reason).c_str(), static_cast<unsigned long long>(e.size), e.sha256.c_str(),
                   warnings.c_str());
            // The object already carries the warnings, so they are not reported a second time as
            // messages.
            continue;
        }
        if (id.kind == nullptr) {
            printf("%s: %s\n", shown.c_str(), id.reason.c_str());
        } else {
            printf("%s: %s (%s, row %d), %s: %s\n", shown.c_str(), id.kind->short_name, id.kind->title,
                   id.kind->row + 1, certainty_name(id.how), id.reason.c_str());
        }
        for (const std::string &w : id.warnings) report(shown + ": warning: " + w);
    }
    return status;
}

// The code page is the kernel's state for every conversion of the process:
// chosen once, before the first.
int use_code_page(const loaded_module &module, const std::string &name) {
    switch (choose_code_page(module, name)) {
    case code_page_choice::chosen: return STATUS_CONVERTED;
    case code_page_choice::no_choice:
        report("--charset " + name + ": the kernel in use has no choice of code page (no ledra_use_charset); "
               "nothing converted");
        return STATUS_IO;
    // Only an unknown name reaches the code below the switch, where it becomes a usage error that
    // lists the pages there are. A kernel without any choice has returned STATUS_IO above.
    case code_page_choice::unknown: break;
    }
    std::vector<code_page> pages = code_pages(module);
    return usage_error("unknown code page '" + name + "'" + (pages.empty() ? std::string() : ": " + code_page_names(pages)));
}

// The folder of -d: made, with its parents, when it is missing.
int make_folder(const std::string &folder) {
    std::error_code error;
    // With an error_code the call does not throw, and a folder that is already there leaves the
    // code clear, so a second run into the same DIR passes.
    std::filesystem::create_directories(std::filesystem::u8path(folder), error);
    if (error) {
        report("cannot make the folder " + folder + ": " + error.message());
        return STATUS_IO;
    }
    return STATUS_CONVERTED;
}

// The jobs, every file they write checked against their sources, the
// folders made, the module loaded and its code page chosen, then the run.
int convert(const command &c) {
    conversion_plan plan = c.plan;
    run_options run = c.run;
    if (plan.mode == output_mode::folder) {
        file_type folder = type_of_path(plan.output);
        // A missing folder passes here because it is made further down, once the outputs have been
        // checked.
        if (folder != file_type::directory && folder != file_type::missing) {
            report(plan.output + ": not a directory");
            return STATUS_IO;
        }
    }
    std::vector<conversion_job> jobs;
    std::vector<std::string> folders;
    int status = STATUS_CONVERTED;
    if (c.recursive) {
        // A status other than STATUS_CONVERTED does not stop the run: the jobs that were gathered
        // go on, and the status is combined with theirs at the end. The form is dereferenced, so
        // the plan must have one by now.
        status = gather_trees(c.files, plan.output, *plan.options.form, &jobs, &folders);
    } else {
        jobs = flat_jobs(c.files, plan);
        if (plan.mode == output_mode::folder) folders.push_back(plan.output);
    }
    // This comes before the first folder is made, so a command refused here leaves no new folder
    // behind.
    if (check_written_files(jobs, plan, run.manifest) != STATUS_CONVERTED) return STATUS_IO;
    for (const std::string &folder : folders) {
        if (make_folder(folder) != STATUS_CONVERTED) return STATUS_IO;
    }

    loaded_module module;
    std::vector<catalogue_row> rows;
    if (!open_catalogue(c.module_path, LANGUAGE_ENGLISH, &module, &rows)) return STATUS_IO;
    // The plan only points at the local rows, which must therefore outlive run_jobs; both last
    // until this function returns.
    plan.rows = &rows;
    if (!plan.options.charset.empty()) {
        int chosen = use_code_page(module, plan.options.charset);
        if (chosen != STATUS_CONVERTED) return chosen;
    }
    std::vector<code_page> pages = code_pages(module);
    if (!pages.empty()) run.kernel_charset = pages[0].name;
    // The share is cut after the whole list has had its output names settled and checked, so that
    // a name does not depend on which share is being run.
    if (run.parts > 1) jobs = part_of(jobs, run.part, run.parts);
    return worst(status, run_jobs(jobs, plan, run));
}

} // namespace

// Each command returns to this function instead of ending the program, so the final check of
// standard output covers --help and --version too.
int run_command(const command &c) {
    int status = STATUS_CONVERTED;
    switch (c.what) {
    case command_name::help: print_help(stdout); break;
    case command_name::version: printf("plumar %s\n", PLUMAR_VERSION); break;
    case command_name::list: status = list(c); break;
    case command_name::identify: status = identify(c); break;
    case command_name::convert: status = convert(c); break;
    }
    return close_standard_output(status);
}
