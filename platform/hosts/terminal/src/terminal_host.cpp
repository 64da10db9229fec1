// terminal host
