// speaker audio
