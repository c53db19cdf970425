def post_ledger():
    return 1
