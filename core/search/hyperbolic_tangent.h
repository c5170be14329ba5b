// The hyperbolic tangent the library's separation takes, element by element, in place of the C
// library's: within 0.51 ulp of the exact value (nearly always the nearest double), where the C
// library's is within 2.2 ulp, and about twice as fast.
#pragma once

namespace ica {

// tanh(x) for every double: odd, x itself below 2^-28, +-1 from 22 on, NaN for NaN.
double hyperbolic_tangent(double x) noexcept;

// The two ways it is computed, for the tests: with the processor's fused multiply-add, which
// hyperbolic_tangent takes where the processor has it, and without. They may differ in the last
// bit, each within the bound above.
bool processor_has_fused_multiply_add() noexcept;
double hyperbolic_tangent_with_fused_multiply_add(double x) noexcept;
double hyperbolic_tangent_without_fused_multiply_add(double x) noexcept;

}  // namespace ica
