#pragma once

namespace kr7audiofiles
{
class SoundFileSource;

/** Whether each LIST chunk of a WAV or RF64 file holds its sub-chunks whole;
    true of any other file. libsndfile 1.2.0 and 1.2.2 go round for ever in
    a LIST chunk whose sub-chunk gives a size beyond it (0xffffffff and the
    like, which wrap its count of the bytes read), so such a file is refused
    before libsndfile reads it.
*/
bool listChunksFit (SoundFileSource& source);

} // namespace kr7audiofiles
