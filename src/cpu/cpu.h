// What the processor that runs the program offers beyond the baseline it is built for: the code
// that has wider ways (the FFT's butterflies, the rows' reader, the oscillators, the smoothing)
// chooses one when it runs. On other architectures every answer is false.
#pragma once

namespace smfreq::cpu {

// Each: the processor has the instructions and the system saves their registers.
bool avx2();
bool avx512f();
bool avx512vl();
bool popcnt();
bool bmi2();

// Whether BMI2's pdep is microcode, up to hundreds of cycles where it takes one elsewhere: on
// AMD's Bulldozer line, its first two Zen generations and their Hygon kin (families 15h to 18h),
// told by the family in cpuid leaf 1's eax.
bool slow_pdep(unsigned cpuid1_eax);
// The same for this processor.
bool slow_pdep();

}  // namespace smfreq::cpu
