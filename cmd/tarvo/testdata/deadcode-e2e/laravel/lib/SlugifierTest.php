<?php

namespace Acme\Lib;

use App\Support\Slugs;
use PHPUnit\Framework\TestCase;

class SlugifierTest extends TestCase
{
    public function testLowercases()
    {
        $this->assertSame('a', Slugs::make('A'));
    }
}
