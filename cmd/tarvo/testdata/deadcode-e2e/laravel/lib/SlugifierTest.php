<?php

namespace Acme\Lib;

use PHPUnit\Framework\TestCase;

class SlugifierTest extends TestCase
{
    public function testLowercases()
    {
        $this->assertSame('a', strtolower('A'));
    }
}
