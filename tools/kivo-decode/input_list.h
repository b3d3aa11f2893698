// The inputs that a command line names, one by one, as they are decoded: a file, standard input
// or a sound device as given, and a folder as every audio file under it, found in its subfolders
// too and sorted by path (element by element, byte by byte), taken by their extensions; other
// files are skipped, and symbolic links to folders are not followed. Each input carries the name
// its --out-dir and --report-dir files take: a plain file's stem, as ever; a folder's file its
// path below the folder's parent, with its whole name (calls/2024/a.wav), so that no two files of
// a folder ever share one.
#ifndef KIVO_DECODE_INPUT_LIST_H
#define KIVO_DECODE_INPUT_LIST_H

#include <string>
#include <vector>

#include "options.h"

namespace kivo_decode {

struct input_file {
    std::string path;         // as it is opened and shown: "calls/2024/a.wav"; a device's name
    std::string output_name;  // DIR/output_name plus the extension: "a", "calls/2024/a.wav"
    bool device = false;
    // Why it cannot be decoded, known from the listing already: a folder that cannot be read or
    // holds no audio file. Such an input has no output files.
    std::string failure;
};

std::vector<input_file> list_inputs(const options& o);

}  // namespace kivo_decode

#endif
