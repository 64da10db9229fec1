// mouse
