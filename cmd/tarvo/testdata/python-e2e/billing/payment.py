def post_payment():
    return 1
