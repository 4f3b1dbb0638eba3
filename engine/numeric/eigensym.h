// Eigenvalues and eigenvectors of a real symmetric matrix by the cyclic Jacobi
// method with thresholds.
#pragma once

#include "numeric/matrix.h"

// Decomposes the symmetric n x n matrix a (only its diagonal and upper triangle
// are read; the upper triangle is driven to zero, the rest stays). d becomes
// n x 1 with the eigenvalues, V n x n with the eigenvectors as columns (column
// p belongs to d[p]); they are not sorted. True when the off-diagonal part
// reached exactly zero, false after 50 sweeps without that (the outputs then
// hold the current estimates). a must be square.
bool EigenSymmetric(Matrix& a, Matrix& d, Matrix& V);
