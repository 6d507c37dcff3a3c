// Keyboard state, sampled once a frame.
#pragma once

#include "gl.h"

void input_attach(GLFWwindow *window);

// Processes pending window events and takes the new key sample.
void input_sample();
