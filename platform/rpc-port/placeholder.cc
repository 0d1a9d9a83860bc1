// placeholder: the facility lands here
