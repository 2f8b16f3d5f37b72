// testhost_callModule(ModuleCall* call), cdecl: one call into a module with the
// caller's state the ModuleCall asks for. Written in assembly so that no compiled
// code of the host runs between setting that state and the call, or between the
// return and reading what the module left: the stack is set off 16-byte alignment
// by call->stackOffset bytes at the call instruction, the x87 control word is
// call->controlWord with no exception flag pending, and right after the return the
// control word, status word, EAX:EDX and (when call->returnsFloat) ST0 are taken
// before the host's own word comes back. Field offsets: ModuleCall in host_call.h.

        .text
        .globl  _testhost_callModule
        .def    _testhost_callModule; .scl 2; .type 32; .endef
_testhost_callModule:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $4, %esp
        fnstcw  (%esp)                  // the host's own word, back at the end
        movl    8(%ebp), %ebx           // the ModuleCall; callee-saved across the call
        movl    %esp, %esi              // where the stack comes back to

        // The arguments end where the stack is aligned, less the offset.
        movl    16(%ebx), %ecx          // argCount
        leal    -64(%esi), %eax
        andl    $-16, %eax
        subl    20(%ebx), %eax          // stackOffset
        movl    %eax, %esp
        xorl    %edx, %edx
1:      cmpl    %ecx, %edx
        jae     2f
        movl    4(%ebx,%edx,4), %edi    // args[i]
        movl    %edi, (%esp,%edx,4)
        incl    %edx
        jmp     1b
2:
        fnclex
        fldcw   24(%ebx)                // controlWord
        call    *(%ebx)                 // function; stdcall or not, ESP is restored below
        fnstcw  26(%ebx)                // controlWordAfter
        fnstsw  28(%ebx)                // statusAfter
        movl    %eax, 32(%ebx)
        movl    %edx, 36(%ebx)
        fnclex                          // nothing the module left may trap here
        fldcw   (%esi)
        cmpl    $0, 40(%ebx)            // returnsFloat
        je      3f
        fstpt   48(%ebx)                // st0, all 80 bits
3:
        movl    %esi, %esp
        addl    $4, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
