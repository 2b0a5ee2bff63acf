#include "OutputFile.h"
#include "PosixOnWindows.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr7audiofiles
{
namespace
{
/** How far a chain of symbolic links is followed, as the system itself does (ELOOP). */
constexpr int mostLinksFollowed = 40;

/** What writing to a name does, found before anything is written. */
struct Destination
{
    enum class Kind
    {
        replaced, // a regular file or a new one: through a hidden file renamed over it
        streamed, // a device or a pipe: straight through
        refused
    };

    Kind kind = Kind::refused;
    juce::File target; // where the file is replaced: the name, or where its links lead
    juce::String refusal;
};

/** Where the file's chain of links ends, a name that need not exist (a dangling link's target). */
juce::File followLinks (const juce::File& file, int& errorNumber)
{
    auto path = file.getFullPathName();

    for (int links = 0; links <= mostLinksFollowed; ++links)
    {
        struct stat info;

        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return juce::File (path);

        char linkText[PATH_MAX];
        const auto length = ::readlink (path.toRawUTF8(), linkText, sizeof (linkText) - 1);

        if (length < 0)
            break;

        const auto pointee = juce::String::fromUTF8 (linkText, (int) length);
        path = juce::File (path).getParentDirectory().getChildFile (pointee).getFullPathName();
    }

    errorNumber = ELOOP;
    return file;
}

Destination examine (const juce::File& file)
{
    const auto name = file.getFullPathName();
    struct stat info;

    if (::stat (name.toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return { Destination::Kind::refused, file, name + " is a folder" };

        if (S_ISSOCK (info.st_mode))
            return { Destination::Kind::refused, file, "cannot write " + name + ": it is a socket" };

        if (S_ISBLK (info.st_mode))
            return { Destination::Kind::refused, file, "cannot write " + name + ": it is a block device" };

        if (S_ISCHR (info.st_mode) || S_ISFIFO (info.st_mode))
            return { Destination::Kind::streamed, file, {} };

        // A regular file, perhaps through links: the file itself is replaced.
        char resolved[PATH_MAX];

        if (::realpath (name.toRawUTF8(), resolved) != nullptr)
            return { Destination::Kind::replaced, juce::File (juce::String::fromUTF8 (resolved)), {} };
    }

    // A new name, or a link to one.
    auto errorNumber = 0;
    const auto target = followLinks (file, errorNumber);

    if (errorNumber != 0)
        return { Destination::Kind::refused, file, "cannot write " + name + ": " + describeSystemError (errorNumber) };

    return { Destination::Kind::replaced, target, {} };
}
} // namespace

//==============================================================================
int UnfinishedFiles::abandon()
{
    // Held for good: the command ends right after, and no file may be put in
    // place or started in the meantime.
    lock.lock();

    for (const auto& file : files)
        ::unlink (file.getFullPathName().toRawUTF8());

    files.clear();
    return filesPutInPlace;
}

void UnfinishedFiles::add (const juce::File& hiddenFile)
{
    const std::lock_guard<std::mutex> held (lock);
    files.push_back (hiddenFile);
}

void UnfinishedFiles::forget (const juce::File& hiddenFile)
{
    const std::lock_guard<std::mutex> held (lock);
    files.erase (std::remove (files.begin(), files.end(), hiddenFile), files.end());
}

int UnfinishedFiles::putInPlace (const juce::File& hiddenFile, const juce::File& destination)
{
    const std::lock_guard<std::mutex> held (lock);

    if (::rename (hiddenFile.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        return errno;

    files.erase (std::remove (files.begin(), files.end(), hiddenFile), files.end());
    ++filesPutInPlace;
    return 0;
}

//==============================================================================
OutputFile::OutputFile (const juce::File& destinationToWrite, UnfinishedFiles* unfinishedFilesToTell)
    : destination (destinationToWrite)
    , unfinishedFiles (unfinishedFilesToTell)
{
}

OutputFile::~OutputFile()
{
    if (descriptor >= 0)
        ::close (descriptor);

    // Not put in place, the hidden file goes (with TemporaryFile), and only then leaves the list.
    if (hiddenFile != nullptr)
    {
        const auto hidden = hiddenFile->getFile();
        hiddenFile.reset();

        if (unfinishedFiles != nullptr)
            unfinishedFiles->forget (hidden);
    }
}

juce::Result OutputFile::open()
{
    if (const auto checked = checkWritable (destination); checked.failed())
        return checked;

    const auto examined = examine (destination);
    target = examined.target;

    if (examined.kind == Destination::Kind::streamed)
    {
        descriptor = ::open (destination.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (descriptor < 0)
            return failure (errno);

        stream = std::make_unique<DescriptorOutputStream> (descriptor, false);
        return juce::Result::ok();
    }

    hiddenFile = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);

    // Listed before it exists, so that a stop in between still finds it.
    if (unfinishedFiles != nullptr)
        unfinishedFiles->add (hiddenFile->getFile());

    descriptor = ::open (hiddenFile->getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return failure (errno);

    stream = std::make_unique<DescriptorOutputStream> (descriptor, true);
    return juce::Result::ok();
}

juce::Result OutputFile::commit()
{
    if (stream->getError() != 0 || (hiddenFile != nullptr && ! stream->sync()))
        return failure (stream->getError());

    const auto closed = ::close (descriptor);
    descriptor = -1;

    if (closed != 0)
        return failure (errno);

    if (hiddenFile == nullptr)
        return juce::Result::ok();

    const auto& hidden = hiddenFile->getFile();
    const auto renameError = unfinishedFiles != nullptr ? unfinishedFiles->putInPlace (hidden, target)
                                                        : (::rename (hidden.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0 ? 0 : errno);

    return renameError == 0 ? juce::Result::ok() : failure (renameError);
}

juce::Result OutputFile::failure() const
{
    return failure (stream != nullptr ? stream->getError() : 0);
}

juce::Result OutputFile::failure (int errorNumber) const
{
    return writeFailure (destination.getFullPathName(), errorNumber);
}

//==============================================================================
juce::Result writeFailure (const juce::String& name, int errorNumber)
{
    return juce::Result::fail ("could not write " + name + (errorNumber != 0 ? ": " + describeSystemError (errorNumber) : juce::String()));
}

juce::Result checkWritable (const juce::File& file)
{
    const auto name = file.getFullPathName();
    const auto examined = examine (file);

    if (examined.kind == Destination::Kind::refused)
        return juce::Result::fail (examined.refusal);

    if (examined.kind == Destination::Kind::streamed)
        return ::access (name.toRawUTF8(), W_OK) == 0 ? juce::Result::ok() : writeFailure (name, errno);

    const auto folder = examined.target.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("cannot write " + name + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess())
        return juce::Result::fail ("cannot write " + name + ": its folder is read-only");

    return juce::Result::ok();
}

bool isWrittenStraightThrough (const juce::File& file)
{
    return examine (file).kind == Destination::Kind::streamed;
}

} // namespace kr7audiofiles
