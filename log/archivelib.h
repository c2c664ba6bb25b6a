// libarchive's functions that packed logs are read with, from the library loaded when a
// packed log is first met: loading and relocating it, with the libraries it brings (libxml2
// and ICU among them), would cost every start of the program more than its first screen.
#pragma once

#include <archive.h>
#include <archive_entry.h>

// Each of the library's functions by its name without "archive_", of the type its header
// declares.
struct ArchiveFunctions {
    decltype(&::archive_entry_filetype) entry_filetype;
    decltype(&::archive_entry_pathname) entry_pathname;
    decltype(&::archive_entry_size) entry_size;
    decltype(&::archive_entry_size_is_set) entry_size_is_set;
    decltype(&::archive_format) format;
    decltype(&::archive_read_data) read_data;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_next_header) read_next_header;
    decltype(&::archive_read_open1) read_open1;
    decltype(&::archive_read_set_callback_data) read_set_callback_data;
    decltype(&::archive_read_set_read_callback) read_set_read_callback;
    decltype(&::archive_read_set_seek_callback) read_set_seek_callback;
    decltype(&::archive_read_set_skip_callback) read_set_skip_callback;
    decltype(&::archive_read_support_filter_bzip2) read_support_filter_bzip2;
    decltype(&::archive_read_support_filter_compress) read_support_filter_compress;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
    decltype(&::archive_read_support_filter_lz4) read_support_filter_lz4;
    decltype(&::archive_read_support_filter_lzma) read_support_filter_lzma;
    decltype(&::archive_read_support_filter_xz) read_support_filter_xz;
    decltype(&::archive_read_support_filter_zstd) read_support_filter_zstd;
    decltype(&::archive_read_support_format_empty) read_support_format_empty;
    decltype(&::archive_read_support_format_raw) read_support_format_raw;
    decltype(&::archive_read_support_format_tar) read_support_format_tar;
    decltype(&::archive_read_support_format_zip) read_support_format_zip;
};

// The library's functions, or null when it can't be loaded; loaded at the first call, once,
// whichever thread makes it.
const ArchiveFunctions* archiveFunctions();
