#pragma once

// What the drawn controls tell assistive technology: the link is a link named by its caption,
// the progress bar a progress bar with its value, a picture that acts when clicked a button.

namespace karvel {

// Installs the controls' accessible interfaces; each drawn control calls it as it is made.
void InstallAccessibleControls();

} // namespace karvel
