def post_tax():
    return 1
