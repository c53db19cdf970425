import functools

from django.contrib.gis.db.models import Lookup
from django.contrib.gis.db.models.fields import BaseSpatialField


# A lookup that its field registers. Really dead: stale_lookup_table.
@BaseSpatialField.register_lookup
class Overlaps(Lookup):
    lookup_name = "overlaps"


@functools.lru_cache(maxsize=None)
def stale_lookup_table():
    return {}
