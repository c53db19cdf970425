<?php

namespace App\Support;

// Used only by tests/Feature/ArticleTest.php.
function cents(int $amount): string
{
    return number_format($amount / 100, 2);
}

// Really dead: nothing calls it.
function legacy_cents(int $amount): string
{
    return (string) $amount;
}
