// The texts of the measures' CSV files. Writing them is the caller's (the run's file set).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace smfreq::measures {

struct MeasureResult;

// Appends the shortest decimal that reads back as `v` ("nan", "inf" and "-inf" as such).
void append_number(std::string& out, double v);

// Appends `fields` joined by commas and a line feed.
void append_row(std::string& out, const std::vector<double>& fields);

// measures.csv, rsa.csv and fas_smooth.csv (see measures/measures.h for their layout).
std::string measures_csv(const MeasureResult& r);
std::string rsa_csv(const MeasureResult& r);
std::string fas_smooth_csv(const MeasureResult& r);

// Every file of the measures: name and text, in the order they are written.
std::vector<std::pair<std::string, std::string>> render_files(const MeasureResult& r);

// The names render_files gives, for the checks made before a run.
const std::vector<std::string>& file_names();

}  // namespace smfreq::measures
