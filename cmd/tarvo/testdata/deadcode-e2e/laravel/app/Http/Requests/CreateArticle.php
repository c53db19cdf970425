<?php

namespace App\Http\Requests;

use Illuminate\Foundation\Http\FormRequest;

class CreateArticle extends FormRequest
{
    public function rules()
    {
        return ['title' => 'required'];
    }
}
