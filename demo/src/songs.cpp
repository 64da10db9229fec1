// songs
