<?php

namespace Tests\Feature;

use Illuminate\Support\Facades\Http;
use Tests\TestCase;

class ArticleTest extends TestCase
{
    public function test_creates_an_article()
    {
        Http::post('https://blog.example.com/api/articles', ['title' => 'x']);
    }
}
