def _require_login(request):
    return request.user.is_authenticated


def _allow_any(request):
    return True


def permission_for(required):
    return _require_login if required else _allow_any


def legacy_token_check(request):
    """Really dead: nothing names it."""
    return False
