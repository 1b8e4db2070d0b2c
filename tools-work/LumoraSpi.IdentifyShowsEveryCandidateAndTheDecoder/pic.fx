SCRIPTED w=4 h=5 bpp=8
