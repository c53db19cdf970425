<?php
namespace Acme\Geometry\Util {
    const EPSILON = 0.0001;

    final class Math
    {
        public const MAX = 1e9;

        public static function square(float $x): float
        {
            return $x * $x;
        }
    }

    function clamp(float $v, float $lo, float $hi): float
    {
        return $v < $lo ? $lo : ($v > $hi ? $hi : $v);
    }
}

namespace Acme\Geometry\Util {
    class Format
    {
        public static function title(string $s): string
        {
            return ucfirst($s);
        }
    }
}
