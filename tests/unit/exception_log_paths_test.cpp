/*
 * Checks how the exception log's path is formed from the host's module path and how the folders
 * leading to it are made, with no real directory touched. The string functions run over tables
 * that pass the separator in, so backslash and slash paths are both tested on whatever platform
 * runs them. The directory walk is given two fake operations, which append each call to a shared
 * list and take their answers from two more globals that the test sets before each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/exception_log.h"
#include "platform/host_files.h"

namespace vornak {
namespace {

// The last extension gives way to .seh and a kivo-log folder is put before the name, so
// host.old.exe becomes kivo-log\host.old.seh. A module without a folder gives a relative log path.
TEST(ExceptionLogPaths, LogPathBesideTheHost) {
    struct Case {
        const char* module;
        char separator;
        const char* log;
    };
    const Case cases[] = {
        {R"(C:\Rec\host.exe)", '\\', R"(C:\Rec\kivo-log\host.seh)"},
        {R"(C:\Rec\host.old.exe)", '\\', R"(C:\Rec\kivo-log\host.old.seh)"},
        {R"(C:\a.b\host)", '\\', R"(C:\a.b\kivo-log\host.seh)"},
        {"host.exe", '\\', R"(kivo-log\host.seh)"},
        {"", '\\', R"(kivo-log\.seh)"},
        {"/opt/rec/host", '/', "/opt/rec/kivo-log/host.seh"},
        {"/opt/rec/host.old.bin", '/', "/opt/rec/kivo-log/host.old.seh"},
        {"/opt/r.d/host", '/', "/opt/r.d/kivo-log/host.seh"},
        {"host", '/', "kivo-log/host.seh"},
        // A backslash is an ordinary character in a slash path, and the other way round.
        {R"(/opt/a\b.c/host)", '/', R"(/opt/a\b.c/kivo-log/host.seh)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_log_path(c.module, c.separator), c.log) << c.module;
    }
}

TEST(ExceptionLogPaths, StripExtension) {
    struct Case {
        const char* path;
        char separator;
        // 0 when an extension was cut off, -1 when there was none and the path stays as it was. A
        // dot counts only after the last separator, so the one in C:\a.b\host is left alone.
        int result;
        const char* after;
    };
    const Case cases[] = {
        {R"(C:\Rec\host.exe)", '\\', 0, R"(C:\Rec\host)"},
        {"host.old.exe", '\\', 0, "host.old"},
        {R"(C:\a.b\host)", '\\', -1, R"(C:\a.b\host)"},
        {"host", '/', -1, "host"},
        {"/opt/r.d/host", '/', -1, "/opt/r.d/host"},
        {"/opt/rec/.hidden", '/', 0, "/opt/rec/"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(strip_extension(path, c.separator), c.result) << c.path;
        EXPECT_EQ(path, c.after);
    }
}

// Directory operations that record what they were asked and fail where told.
std::vector<std::string> asked;
// Compared as whole paths: C:\Rec in this list does not make C:\Rec\kivo-log exist. fake_create
// adds nothing here.
std::vector<std::string> existing;
std::string cannot_create;
bool fake_exists(const char* p) {
    asked.push_back(std::string("exists ") + p);
    for (const std::string& e : existing) {
        if (e == p) {
            return true;
        }
    }
    return false;
}
bool fake_create(const char* p) {
    asked.push_back(std::string("create ") + p);
    // The call is recorded before this answer, so a refused creation still shows in the list.
    return cannot_create != p;
}

// Each folder prefix is tested from the outermost inwards and created only if absent. What follows
// the last separator is the file name and is never asked about, so host.seh alone causes no calls.
TEST(ExceptionLogPaths, MakeDirectoriesWalksPrefixes) {
    struct Case {
        const char* path;
        char separator;
        std::vector<std::string> existing;
        std::string cannot_create;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {R"(C:\Rec\kivo-log\host.seh)",
         '\\',
         {R"(C:\Rec)"},
         "",
         {R"(exists C:\Rec)", R"(exists C:\Rec\kivo-log)", R"(create C:\Rec\kivo-log)"}},
        {R"(\Rec\kivo-log\h.seh)",  // the empty prefix before the leading backslash
         '\\',
         {R"(\Rec)"},
         "",
         {R"(exists \Rec)", R"(exists \Rec\kivo-log)", R"(create \Rec\kivo-log)"}},
        {R"(C:\kivo-log\host.seh)",  // a bare drive is neither tested nor created
         '\\',
         {},
         "",
         {R"(exists C:\kivo-log)", R"(create C:\kivo-log)"}},
        {R"(kivo-log\host.seh)", '\\', {}, "", {"exists kivo-log", "create kivo-log"}},
        {"/opt/rec/kivo-log/host.seh",
         '/',
         {},
         "/opt",
         {"exists /opt", "create /opt"}},  // the first failure ends the walk
        {"host.seh", '/', {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        asked.clear();
        existing = c.existing;
        cannot_create = c.cannot_create;
        make_directories(c.path, c.separator, directory_ops{&fake_exists, &fake_create});
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace vornak
