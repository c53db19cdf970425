def post_invoice():
    return 1
