SCRIPTED w=2 h=1 seed=4
