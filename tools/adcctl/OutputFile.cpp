#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace adctools {

namespace {

std::string CannotWrite(const std::string& path)
{
    return "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile()
{
    std::error_code ec;
    if (created_ && !written_) fs::remove(path_, ec);
}

bool OutputFile::SameAs(const OutputFile& other) const
{
    if (!Wanted() || !other.Wanted()) return false;
    if (IsStandardOutput() || other.IsStandardOutput()) return IsStandardOutput() && other.IsStandardOutput();
    std::error_code ec;
    if (fs::equivalent(path_, other.path_, ec)) return true;
    const fs::path a = fs::absolute(path_, ec).lexically_normal(),
                   b = fs::absolute(other.path_, ec).lexically_normal();
    return a == b;
}

bool OutputFile::Check(std::string& why)
{
    if (!Wanted() || IsStandardOutput()) return true;
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(path_, ec));
    errno = 0;
    std::ofstream probe(path_, std::ios::app | std::ios::binary);
    if (!probe) {
        why = CannotWrite(path_);
        return false;
    }
    created_ = !existed;
    return true;
}

bool OutputFile::Write(const std::string& text, std::ostream& standardOutput, std::string& why)
{
    if (IsStandardOutput()) {
        standardOutput << text << std::flush;
        written_ = true;
        return true;
    }
    errno = 0;
    std::ofstream file(path_, std::ios::trunc | std::ios::binary);
    file << text;
    file.close();
    written_ = true;
    if (!file) {
        why = CannotWrite(path_);
        return false;
    }
    return true;
}

}  // namespace adctools
