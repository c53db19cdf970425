<?php

namespace App\Support;

// Used only by lib/SlugifierTest.php.
class Slugs
{
    public static function make(string $title): string
    {
        return strtolower($title);
    }
}
