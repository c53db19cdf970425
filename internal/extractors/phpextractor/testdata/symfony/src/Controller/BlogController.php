<?php

namespace App\Controller;

use Symfony\Component\HttpFoundation\Request;
use Symfony\Component\Routing\Attribute\Route;

#[Route('/blog', name: 'blog_')]
class BlogController
{
    #[Route('/{slug}', name: 'show', methods: ['GET', 'HEAD'])]
    public function show(string $slug)
    {
        return $slug;
    }

    #[Route('/new', name: 'new', methods: [Request::METHOD_POST])]
    public function create()
    {
    }

    public function list()
    {
    }
}
