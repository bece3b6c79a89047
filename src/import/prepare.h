// The preparation steps on one component's samples. Numeric only: no text, no files.
#pragma once

#include <cstddef>
#include <vector>

namespace smfreq::import {

// Subtracts the mean of all samples.
void remove_mean(std::vector<double>& x);

// x = the first n values of v, their mean taken off and then scaled: ((v[k] - mean) * a) / b, with
// the roundings of a copy, remove_mean and that scaling one after the other, in fewer passes.
// Returns whether every sample is finite.
bool demean_and_scale(const std::vector<double>& v, std::size_t n, double a, double b,
                      std::vector<double>& x);

// Subtracts the least-squares straight line through the samples (against their index).
void remove_trend(std::vector<double>& x);

// Multiplies the first and the last m samples by a half-cosine rising from 0 (w = (1 -
// cos(pi k / m)) / 2 for sample k from the end). Does nothing when 2 m > x.size().
void cosine_taper(std::vector<double>& x, std::size_t m);

// Index of the sample of largest magnitude (the first of equals); 0 for no samples.
std::size_t peak_index(const std::vector<double>& x);

}  // namespace smfreq::import
