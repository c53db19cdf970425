package com.example.ui

import androidx.fragment.app.Fragment

class HomeFragment : Fragment()
