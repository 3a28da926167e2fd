// The shapes in which a journalling file system that allocates blocks late
// (ext4 with delayed allocation) can leave a file after a power cut, when the
// file was being written or was renamed into place before its data reached
// the disk: empty; its old length with every byte zero; its old length with
// the last block zero; cut at a block boundary. A reader's sweep over them
// shows whether it takes such a file as valid and what the next save does.
#pragma once

#include <string>
#include <vector>

namespace zrtest {

struct PowerCutCopy {
    const char* shape;  // for the failure message
    std::string bytes;
};

// The four copies of good. Its last block is the one that holds its last
// byte; the cut keeps the whole blocks before that one. A good file not
// longer than one block makes the last two copies the same as the first two,
// so a sweep that should see a partial block passes a longer file.
inline std::vector<PowerCutCopy> PowerCutCopies(const std::string& good, size_t block = 4096) {
    const size_t lastBlock = good.empty() ? 0 : (good.size() - 1) / block * block;
    std::string tailZeroed = good;
    for (size_t i = lastBlock; i < tailZeroed.size(); ++i) tailZeroed[i] = '\0';
    return {{"empty", std::string()},
            {"all zeros", std::string(good.size(), '\0')},
            {"last block zeros", tailZeroed},
            {"cut at a block boundary", good.substr(0, lastBlock)}};
}

}  // namespace zrtest
