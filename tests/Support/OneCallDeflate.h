// The reference stream of the output files: bytes deflated in one call with the writers'
// settings (default level, 32 KiB window, memory level 8). However a writer cuts its work into
// pieces or threads, what it stores must be exactly this.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

namespace Qorva::Test {

// windowBits 15 gives the zlib wrapper, 31 the gzip wrapper, -15 raw deflate data.
inline std::string DeflateInOneCall(std::string const& bytes, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace Qorva::Test
