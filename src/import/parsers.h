// One parser per format. Each takes the file's name (for messages) and its whole text and
// returns the channels it holds of the quantity asked for, or throws ImportError.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import/channel.h"

namespace smfreq::import {

std::vector<Channel> parse_knet(const std::string& path, std::string_view text,
                                const ParseOptions& opt);
// K-NET's common data lines are read eight counts at once where the processor has AVX2, a count
// at a time otherwise, with the same values and errors: tests and fuzz targets turn AVX2 off to
// check the other way. Returns whether AVX2 is now used.
bool use_avx2_knet_lines(bool allowed);
std::vector<Channel> parse_at2(const std::string& path, std::string_view text,
                               const ParseOptions& opt);
std::vector<Channel> parse_csmip_v2(const std::string& path, std::string_view text,
                                    const ParseOptions& opt);
std::vector<Channel> parse_csmip_v1(const std::string& path, std::string_view text,
                                    const ParseOptions& opt);
std::vector<Channel> parse_cosmos(const std::string& path, std::string_view text,
                                  const ParseOptions& opt);
std::vector<Channel> parse_columns(const std::string& path, std::string_view text,
                                   const ParseOptions& opt);

// miniSEED (one channel per stream: NET.STA.LOC.CHA), values in counts.
std::vector<Channel> parse_miniseed(const std::string& path, std::string_view text,
                                    const ParseOptions& opt);
bool looks_like_miniseed(std::string_view text);

// SAC, binary (either byte order) or alphanumeric: one component; the values are taken in the
// unit of --input-units (SAC states none).
std::vector<Channel> parse_sac(const std::string& path, std::string_view text,
                               const ParseOptions& opt);
bool looks_like_sac(std::string_view text);

// ESM ASCII: one component per file, KEY: value header.
std::vector<Channel> parse_esm(const std::string& path, std::string_view text,
                               const ParseOptions& opt);
bool looks_like_esm(std::string_view text);

// CWB (Taiwan) ASCII: U, N and E in one file; local header times taken to UTC.
std::vector<Channel> parse_cwb(const std::string& path, std::string_view text,
                               const ParseOptions& opt);
bool looks_like_cwb(std::string_view text);

// The Turkish national ASCII format: N-S, E-W and U-D in one file.
std::vector<Channel> parse_turkish(const std::string& path, std::string_view text,
                                   const ParseOptions& opt);
bool looks_like_turkish(std::string_view text);

// USGS SMC: one component per file, in cm/s/s; no time of the first sample.
std::vector<Channel> parse_smc(const std::string& path, std::string_view text,
                               const ParseOptions& opt);
bool looks_like_smc(std::string_view text);

// GeoNet V1A and V2A: three component blocks in one file, values in mm/s/s, mm/s, mm.
std::vector<Channel> parse_geonet(const std::string& path, std::string_view text,
                                  const ParseOptions& opt);
bool looks_like_geonet(std::string_view text);

// The format a text is in, from its first lines: knet, kiknet, cosmos, v2, v1, at2, mseed,
// stationxml, sac, esm, cwb, turkish, smc, geonet, or empty
// when none matches.
std::string detect_format(std::string_view text);

// Runs the parser of `format` (one of the names above, or columns).
std::vector<Channel> parse_as(const std::string& format, const std::string& path,
                              std::string_view text, const ParseOptions& opt);

// The names --format accepts.
bool known_format(const std::string& format);

// How the file-name extensions of the formats above make records, for tools that group many
// files: one line per extension, "EXT\tKIND\tSUFFIX\n", EXT in lower case without the dot. KIND
// is `set` (the files sharing a stem are one record, named stem + SUFFIX), `single` (each file is
// one record) or `component` (one component per file: the user imports them together).
std::string file_kinds_text();

}  // namespace smfreq::import
