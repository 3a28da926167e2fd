// A complex value of the planning library: the real part followed by the
// imaginary part, two doubles (the layout of std::complex<double>).
#pragma once

struct creal_T {
    double re;
    double im;
};
