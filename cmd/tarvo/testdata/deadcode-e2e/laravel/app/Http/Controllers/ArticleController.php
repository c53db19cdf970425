<?php

namespace App\Http\Controllers;

use App\Http\Requests\CreateArticle;

class ArticleController extends Controller
{
    public function store(CreateArticle $request)
    {
        return response()->json($request->validated());
    }
}
