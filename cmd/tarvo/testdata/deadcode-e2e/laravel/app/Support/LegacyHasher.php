<?php

namespace App\Support;

// Really dead: nothing names it.
class LegacyHasher
{
    public static function digest($value)
    {
        return md5($value);
    }
}
