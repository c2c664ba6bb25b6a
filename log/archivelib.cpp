// libarchive loaded on first use, its functions taken by name.
#include "log/archivelib.h"

#include <dlfcn.h>

namespace {

// F is deduced from the field passed in, so the cast gives the untyped address that field's
// declared type. The compiler can't check that name belongs to the field: a mismatched pair would
// still build and then call the wrong function.
template <typename F>
bool take(F& function, void* library, const char* name) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// Null when the library or one of its functions can't be had.
const ArchiveFunctions* loadFunctions() {
    // RTLD_NOW resolves the library's undefined functions here, so one that can't be resolved
    // fails the load instead of a later call. RTLD_LOCAL keeps its symbols out of the global
    // lookup, which is why each is taken through this handle.
    void* library = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    // The unversioned name may lead to another release, so the list below also decides whether
    // that one will do.
    if (library == nullptr) library = dlopen("libarchive.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // Static, since callers keep a pointer to it after this returns.
    static ArchiveFunctions functions;
    // The chain stops at the first name not found, leaving the fields after it null.
    const bool all =
        take(functions.entry_filetype, library, "archive_entry_filetype") &&
        take(functions.entry_pathname, library, "archive_entry_pathname") &&
        take(functions.entry_size, library, "archive_entry_size") &&
        take(functions.entry_size_is_set, library, "archive_entry_size_is_set") &&
        take(functions.format, library, "archive_format") &&
        take(functions.read_data, library, "archive_read_data") &&
        take(functions.read_free, library, "archive_read_free") &&
        take(functions.read_new, library, "archive_read_new") &&
        take(functions.read_next_header, library, "archive_read_next_header") &&
        take(functions.read_open1, library, "archive_read_open1") &&
        take(functions.read_set_callback_data, library, "archive_read_set_callback_data") &&
        take(functions.read_set_read_callback, library, "archive_read_set_read_callback") &&
        take(functions.read_set_seek_callback, library, "archive_read_set_seek_callback") &&
        take(functions.read_set_skip_callback, library, "archive_read_set_skip_callback") &&
        take(functions.read_support_filter_bzip2, library, "archive_read_support_filter_bzip2") &&
        take(functions.read_support_filter_compress, library,
             "archive_read_support_filter_compress") &&
        take(functions.read_support_filter_gzip, library, "archive_read_support_filter_gzip") &&
        take(functions.read_support_filter_lz4, library, "archive_read_support_filter_lz4") &&
        take(functions.read_support_filter_lzma, library, "archive_read_support_filter_lzma") &&
        take(functions.read_support_filter_xz, library, "archive_read_support_filter_xz") &&
        take(functions.read_support_filter_zstd, library, "archive_read_support_filter_zstd") &&
        take(functions.read_support_format_empty, library, "archive_read_support_format_empty") &&
        take(functions.read_support_format_raw, library, "archive_read_support_format_raw") &&
        take(functions.read_support_format_tar, library, "archive_read_support_format_tar") &&
        take(functions.read_support_format_zip, library, "archive_read_support_format_zip");
    // A partly filled table is never handed out, so callers need not test single functions. The
    // pointers hold only while the library stays loaded.
    return all ? &functions : nullptr;
}

}  // namespace

const ArchiveFunctions* archiveFunctions() {
    // A null result is kept too: after a failed load, later calls return null without trying
    // again.
    static const ArchiveFunctions* loaded = loadFunctions();
    return loaded;
}
